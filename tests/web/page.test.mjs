// The web page in Debian's Chromium and Firefox ESR, against the desktop's
// own decoders: the picture pixel for pixel (and, scaled, unsmoothed), the
// song sample for sample at the audio context's rate as the page hands it to
// the browser, and as a sound server of our own hears it; what the page says
// of missing and broken data, of its own files failing and of no sound
// output, sound held back until a click, keys and the wheel left to the
// browser, how the data and the program load, and the page offline,
// installable and revalidated. Every test runs in each browser of
// web.engines; the folder's licences and copies are checked once.
// Run by tools/test-web.sh, which also sets
//   RAFTLAMP_PROGRAM  the desktop program (build/raftlamp)
//   RAFTLAMP_CORPUS   a folder of other people's songs (may be absent)
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";
import * as web from "./page.mjs";

const shippedPicture = path.join(web.webDir, "data/bg.png");
const shippedSong = path.join(web.webDir, "data/coppermoth.xm");
const timeout = 90000;

// A PNG's size, from its header.
function pngSize(file) {
  const bytes = fs.readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// Pictures the page was not built with, and their size.
const fixtureDir = fs.mkdtempSync(path.join(os.tmpdir(), "raftlamp-pictures-"));
const fixtures = web.check("fixtures", fixtureDir);
const fixtureSize = fixtures.text.split("x").map(Number);

// The line the desktop program prints for the same data/.
function desktopOutput(data) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "raftlamp-desktop-"));
  fs.mkdirSync(path.join(dir, "data"));
  for (const [name, content] of Object.entries(data))
    if (content !== null) fs.writeFileSync(path.join(dir, "data", name), content);
  const run = spawnSync(process.env.RAFTLAMP_PROGRAM, [], {
    cwd: dir, encoding: "utf8", timeout: 20000,
    env: { ...process.env, SDL_VIDEODRIVER: "dummy", SDL_AUDIODRIVER: "dummy" },
  });
  fs.rmSync(dir, { recursive: true, force: true });
  return run.stdout;
}

const pageText = (tab) => tab.run(() => document.getElementById("output").textContent);
const shown = (tab, id) => tab.run((id) => {
  const e = document.getElementById(id);
  return !!e && !e.hidden && e.getClientRects().length > 0 && e.textContent.trim() !== "";
}, id);
const title = (tab) => tab.run(() => document.title);

async function expectPicture(tab, picture, [width, height]) {
  await tab.firstFrames(width, height);
  const c = await tab.canvas();
  assert.equal(c.ratio, 1);
  assert.deepEqual([c.cssWidth, c.cssHeight], [width, height], "not shown at 1:1");
  const verdict = web.check("picture", picture, web.scratchFile("canvas.rgba", c.rgba),
                            String(c.width), String(c.height));
  assert.ok(verdict.ok, verdict.text);
}

// Waits for `seconds` of the page's sound and holds it against the song:
// what the page handed the browser, sample for sample, or within
// `tolerance`, as rendered at the rate of the page's audio context (which
// `rate`, when given, says it must be); and what the sink played of it, when
// the context runs at the sink's rate.
async function expectSong(tab, song, seconds, tolerance, rate) {
  await tab.until(15000, () => contexts.length > 0);
  const contextRate = await tab.run(() => contexts[0].sampleRate);
  if (rate !== undefined) assert.equal(contextRate, rate, "the audio context's rate");
  await tab.until(seconds * 4000, (frames) =>
    window.__sound.reduce((n, b) => n + b.frames.length / 2, 0) >= frames, seconds * contextRate);
  const played = await tab.sound();
  assert.deepEqual(played.rates, [contextRate], "not played at the audio context's rate");
  const output = web.scratchFile("sound.raw", played.bytes);
  const verdict = tolerance === undefined
    ? web.check("sound", song, output, String(contextRate))
    : web.check("near", song, output, String(tolerance), String(contextRate));
  assert.ok(verdict.ok, verdict.text);
  if (contextRate === web.deviceRate) await expectHeard(song);
}

// What the sink played since the recording began: the song, found in its
// last `seconds` (the checker finds where in the song they are), or nothing
// but silence over that time. The browser plays in real time, behind what
// the page has handed over; on a busy machine its output runs dry for a
// moment now and then, so one stretch of the next `tries` must be the song.
// A real fault (a wrong rate, channel or level, noise, silence) spoils every
// one.
async function expectHeard(song, seconds = 1, tries = 8) {
  const file = web.scratchFile("heard.raw");
  const wanted = seconds * web.deviceRate;
  const stretches = song ? tries : 1;
  let verdict;
  for (let stretch = 1; stretch <= stretches && !verdict?.ok; ++stretch) {
    const end = Date.now() + seconds * 10000;
    for (;;) {
      const got = await sound.save(file);
      if ((song ? got.sound : got.frames) >= stretch * wanted) break;
      if (Date.now() > end)
        assert.fail(`the sink has played ${got.sound} frames of sound in ${got.frames}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    verdict = song ? web.check("heard", song, file, String(wanted))
                   : { ok: fs.readFileSync(file).every((b) => b === 0), text: "the sink played a sound" };
  }
  assert.ok(verdict.ok, verdict.text);
}

// The files under `dir`, by their path from it with "/" between folders.
function filesUnder(dir, prefix = "") {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const name = prefix + entry.name;
    return entry.isDirectory() ? filesUnder(path.join(dir, entry.name), name + "/") : [name];
  });
}

// The CRC-32 a zip holds of each file (Node 18, Debian 12's, has no zlib.crc32).
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A zip's entries from its central directory: { name: { size, crc } }; with
// `where`, also where each one's data is: { method, packed, at }.
function zipEntries(file, where = false) {
  const zip = fs.readFileSync(file);
  const end = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  assert.ok(end >= 0, `${file} is no zip`);
  const entries = {};
  let at = zip.readUInt32LE(end + 16);
  for (let i = 0; i < zip.readUInt16LE(end + 10); ++i) {
    assert.equal(zip.readUInt32LE(at), 0x02014b50, `${file}: a broken central directory`);
    const nameLength = zip.readUInt16LE(at + 28);
    const name = zip.toString("utf8", at + 46, at + 46 + nameLength);
    entries[name] = { crc: zip.readUInt32LE(at + 16), size: zip.readUInt32LE(at + 24) };
    if (where) {
      Object.assign(entries[name], { method: zip.readUInt16LE(at + 10), packed: zip.readUInt32LE(at + 20),
                                     header: zip.readUInt32LE(at + 42) });
    }
    at += 46 + nameLength + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
  }
  return entries;
}

// What the folder and its zip carry for a deployer and for the libraries'
// licences. Not in a browser.
describe("the shipped folder", () => {
  const files = filesUnder(web.webDir);
  const sources = fs.readFileSync(path.join(web.webDir, "SOURCES.txt"), "utf8");

  // Each library linked into the page: its own licence text and Debian's
  // copyright file, and the source package SOURCES.txt names.
  const libraries = [
    { name: "libopenmpt", license: "LICENSE", says: /OpenMPT Project[\s\S]*Redistribution and use/ },
    { name: "mpg123", license: "COPYING", says: /GNU LESSER GENERAL PUBLIC LICENSE[\s\S]*Version 2\.1/ },
    { name: "libvorbis", license: "COPYING", says: /Xiph/ },
    { name: "libogg", license: "COPYING", says: /Xiph/ },
    { name: "zlib", license: "LICENSE", says: /Jean-loup Gailly/ },
  ];
  for (const l of libraries) {
    test(`${l.name}: its licence, Debian's copyright file and its source package`, () => {
      const text = fs.readFileSync(path.join(web.webDir, "licenses", l.name, l.license), "utf8");
      assert.match(text, l.says);
      assert.match(fs.readFileSync(path.join(web.webDir, "licenses", l.name, "copyright"), "utf8"),
                   /^Format: |Copyright/m);
      assert.match(sources, new RegExp(`apt-get source ${l.name}=\\S+\n`));
    });
  }

  test("emscripten's runtime, its SDL and stb_image, and raftlamp's own licence", () => {
    const text = (name) => fs.readFileSync(path.join(web.webDir, "licenses", name), "utf8");
    assert.match(text("emscripten/copyright"), /Upstream-Name: emscripten[\s\S]*system\/include\/SDL/);
    assert.match(text("musl/COPYRIGHT"), /musl/);
    assert.match(text("stb_image/LICENSE"), /public domain/);
    assert.equal(text("raftlamp/LICENSE"), fs.readFileSync(path.join(web.sourceDir, "LICENSE"), "utf8"));
    assert.match(sources, /apt-get source emscripten=\S+\n/);
    // How to relink the page with a libmpg123 of one's own.
    assert.match(sources, /tools\/web-deps\.sh PREFIX[\s\S]*RAFTLAMP_WEB_DEPS=PREFIX tools\/web\.sh/);
  });

  test("each file of code beside its gzip and brotli copies, and data/ without", () => {
    for (const name of ["index.html", "service-worker.js", ...Object.values(web.code)]) {
      const original = fs.readFileSync(path.join(web.webDir, name));
      const copy = (suffix) => fs.readFileSync(path.join(web.webDir, name + suffix));
      assert.ok(zlib.gunzipSync(copy(".gz")).equals(original), `${name}.gz is not ${name}`);
      assert.ok(zlib.brotliDecompressSync(copy(".br")).equals(original), `${name}.br is not ${name}`);
    }
    assert.deepEqual(files.filter((f) => f.startsWith("data/") && /\.(gz|br)$/.test(f)), []);
  });

  // Its corresponding source, beside the zip: the tree this checkout has,
  // and every source file SOURCES.txt lists, as listed.
  test("the source zip holds raftlamp's tree and each library's source files", () => {
    const zipFile = process.env.RAFTLAMP_WEB_ZIP ?? path.join(web.webDir, "../raftlamp-web.zip");
    const source = path.join(path.dirname(zipFile), "raftlamp-web-source.zip");
    assert.match(sources, /raftlamp-web-source\.zip/);
    assert.doesNotMatch(sources, /example\.(org|com|net)|<[^<>\s]+@[^<>\s]+>/, "a placeholder address");
    const entries = zipEntries(source, true);
    const bytes = fs.readFileSync(source);
    const content = (entry) => {
      const at = entry.header + 30 + bytes.readUInt16LE(entry.header + 26) + bytes.readUInt16LE(entry.header + 28);
      const packed = bytes.subarray(at, at + entry.packed);
      return entry.method === 8 ? zlib.inflateRawSync(packed) : packed;
    };
    const names = Object.keys(entries).filter((name) => !name.endsWith("/"));
    const top = names[0].split("/")[0];
    assert.match(top, /^raftlamp-[\d.]+-source$/);
    const git = spawnSync("git", ["-C", web.sourceDir, "ls-files", "-z"], { encoding: "utf8" });
    assert.equal(git.status, 0, git.stderr);
    const tracked = git.stdout.split("\0").filter((f) => f && fs.existsSync(path.join(web.sourceDir, f)));
    const tree = names.filter((n) => n.startsWith(`${top}/raftlamp/`)).map((n) => n.slice(top.length + 10));
    assert.deepEqual(tree.sort(), tracked.sort(), "the tree in the source zip is not this checkout's");
    for (const f of tracked) {
      const file = fs.readFileSync(path.join(web.sourceDir, f));
      assert.equal(entries[`${top}/raftlamp/${f}`].crc, crc32(file), `${f} in the source zip is not the tree's`);
    }
    const listed = [...sources.matchAll(/^ {4}([0-9a-f]{64}) {2}(\S+)$/gm)];
    assert.ok(listed.length >= 15, "SOURCES.txt lists no source files");
    for (const [, sha, name] of listed) {
      const entry = entries[`${top}/libraries/${name}`];
      assert.ok(entry, `${name} is not in the source zip`);
      const got = crypto.createHash("sha256").update(content(entry)).digest("hex");
      assert.equal(got, sha, `${name} in the source zip is not the one SOURCES.txt lists`);
    }
  });

  test("the zip holds the folder, file for file", () => {
    const zip = process.env.RAFTLAMP_WEB_ZIP ?? path.join(web.webDir, "../raftlamp-web.zip");
    const entries = zipEntries(zip);
    const held = Object.keys(entries).filter((name) => !name.endsWith("/")).sort();
    assert.deepEqual(held, files.map((f) => `raftlamp/${f}`).sort());
    for (const f of files) {
      const bytes = fs.readFileSync(path.join(web.webDir, f));
      assert.deepEqual(entries[`raftlamp/${f}`], { crc: crc32(bytes), size: bytes.length },
                       `${f} in the zip is not the folder's`);
    }
  });
});

// The canvas's part of a screenshot, held against the picture scaled to it
// without smoothing; the screenshot has the screen's pixels.
async function expectUnsmoothed(tab, picture, [width, height]) {
  await tab.firstFrames(width, height);
  const box = await tab.run(() => {
    const b = document.getElementById("canvas").getBoundingClientRect();
    return { x: b.x, y: b.y, width: b.width, height: b.height, ratio: window.devicePixelRatio };
  });
  // Whole screen pixels: an edge pixel half covered would be blended.
  const clip = { x: Math.ceil(box.x), y: Math.ceil(box.y),
                 width: Math.floor(box.width * box.ratio) / box.ratio,
                 height: Math.floor(box.height * box.ratio) / box.ratio };
  const shot = await tab.page.screenshot({ clip, type: "png" });
  const verdict = web.check("unsmoothed", picture, web.scratchFile("shot.png", shot));
  assert.ok(verdict.ok, verdict.text);
  return box;
}

// What takes room on the page above `id`: none of it may, after a failure.
const roomAbove = (tab, id) => tab.run((id) => {
  const line = document.getElementById(id);
  const above = [];
  for (let e = document.body.firstElementChild; e && e !== line; e = e.nextElementSibling)
    if (e.getBoundingClientRect().height > 0) above.push(e.id || e.tagName);
  return above;
}, id);

// One sound server for the whole run: each browser plays into its sink.
let sound;
before(async () => {
  assert.ok(fixtures.ok, fixtures.text);
  sound = await web.soundServer();
});
after(async () => {
  await sound?.close();
  fs.rmSync(fixtureDir, { recursive: true, force: true });
});

for (const engine of web.engines) describe(engine, () => {
let browser;
before(async () => { browser = await web.launch(engine, { env: sound.env }); });
after(async () => { await browser?.close(); });

// Opens the page on a site with `data`, with the sink recorded from then
// on, runs `body`, and cleans up.
async function withPage(data, body, on = () => browser, options = {}) {
  const site = await web.serveSite(data, web.webDir, options);
  await sound.record();
  const tab = await web.open(on(), site.url);
  tab.site = site;
  try {
    await body(tab);
  } finally {
    await tab.page.close();
    await site.close();
  }
}

describe("picture", () => {
  const cases = [
    { name: "the shipped picture", file: shippedPicture, size: pngSize(shippedPicture) },
    { name: "a PNG the page was not built with", file: path.join(fixtureDir, "other.png") },
    // The same pixels as that PNG. The desktop does not read a TGA under
    // another name: TGA has no signature, and SDL_image goes by the name.
    { name: "a BMP", file: path.join(fixtureDir, "other.bmp"), expected: path.join(fixtureDir, "other.png") },
    { name: "a TGA", file: path.join(fixtureDir, "other.tga"), expected: path.join(fixtureDir, "other.png") },
  ];
  for (const c of cases) {
    test(`${c.name} is drawn pixel for pixel at 1:1, under the caption`, { timeout }, () =>
      withPage({ "bg.png": c.file }, async (tab) => {
        await expectPicture(tab, c.expected ?? c.file, c.size ?? fixtureSize);
        assert.equal(await title(tab), web.caption);
        assert.ok(await tab.run(() => {
          const c = document.getElementById("canvas"), box = c.getBoundingClientRect();
          for (let x = box.left + 0.5; x < box.right; x += 8)
            for (let y = box.top + 0.5; y < box.bottom; y += 8)
              if (document.elementFromPoint(x, y) !== c) return false;
          return true;
        }), "something covers the picture");
        assert.equal(await pageText(tab), "", "the page printed something");
        // Firefox starts a context suspended, and runs it once its output is open.
        await tab.until(5000, () => contexts.length > 0 && contexts.every((c) => c.state === "running"));
        assert.equal(await shown(tab, "sound"), false, "sound hint shown though autoplay is allowed");
        assert.equal(await shown(tab, "ended"), false);
      }));
  }
});

describe("sound", () => {
  // The shipped song with its samples in Ogg Vorbis, which the page decodes
  // with its own libvorbis: built for wasm by clang, where the desktop's is
  // built by gcc, both with -ffast-math, so the decoded samples may round
  // differently by a step of the last bit.
  const oggmod = path.join(fixtureDir, "coppermoth.oxm");
  const songs = [
    { name: "the shipped song", file: shippedSong },
    { name: "a song with Ogg Vorbis samples", file: oggmod, tolerance: 2,
      make: () => web.check("oggmod", shippedSong, oggmod) },
  ];
  const corpus = process.env.RAFTLAMP_CORPUS;
  const other = corpus && fs.existsSync(corpus) &&
    fs.readdirSync(corpus).filter((f) => f.endsWith(".xm")).sort()[0];
  songs.push({ name: `a song of other people's (${other || "no corpus"})`,
               file: other && path.join(corpus, other) });
  // Without an audio worklet the library runs on the page's main thread.
  test("without an audio worklet the song plays from the page itself, and its line says so",
    { timeout }, async () => {
    const site = await web.serveSite();
    await sound.record();
    const tab = await web.open(browser, site.url, () => { delete window.AudioWorkletNode; });
    try {
      await expectSong(tab, shippedSong, 2);
      assert.match(await tab.run(() => document.getElementById("sound").textContent),
                   /^The browser has no audio worklet: .+busy\.$/);
    } finally {
      await tab.page.close();
      await site.close();
    }
  });

  for (const s of songs) {
    const how = s.tolerance === undefined ? "sample for sample" : `within ${s.tolerance}`;
    test(`${s.name} plays ${how} as the library renders it`,
      { timeout, skip: !s.file && "no songs beside the checkout" }, async () => {
        const made = s.make?.();
        assert.ok(!made || made.ok, made?.text);
        await withPage({ "coppermoth.xm": s.file }, (tab) => expectSong(tab, s.file, 4, s.tolerance));
      });
  }
});

describe("bad data", () => {
  const junk = Buffer.from("not a picture at all\n");
  const truncated = fs.readFileSync(shippedPicture).subarray(0, 4000);
  const pictures = [
    { name: "no picture", data: { "bg.png": null }, likeDesktop: true },
    { name: "a file that is no picture", data: { "bg.png": junk } },
    { name: "a PNG cut short", data: { "bg.png": truncated } },
  ];
  for (const c of pictures) {
    test(`${c.name}: one Error: line on the page and the console, nothing drawn`, { timeout }, () =>
      withPage(c.data, async (tab) => {
        await tab.until(15000, () => !document.getElementById("ended").hidden);
        const text = await pageText(tab);
        assert.match(text, /^Error: .+\n$/);
        if (c.likeDesktop) assert.equal(text, desktopOutput(c.data));
        assert.ok(tab.consoleLines.includes(text.trimEnd()), `not on the console: ${tab.consoleLines}`);
        assert.equal(await shown(tab, "ended"), true);
        assert.deepEqual(await roomAbove(tab, "output"), [], "something takes room above the line");
        const drawn = await tab.canvas();
        assert.ok(drawn.rgba.every((b) => b === 0), "something was drawn");
        assert.equal(await title(tab), "raftlamp");
      }));
  }

  const songs = [
    { name: "no song", data: { "coppermoth.xm": null }, why: /^No music: data\/coppermoth\.xm: .+/ },
    { name: "a file that is no song", data: { "coppermoth.xm": junk },
      why: /^No music: data\/coppermoth\.xm: not a module libopenmpt reads$/ },
  ];
  for (const c of songs) {
    test(`${c.name}: the picture is shown, the page is silent and says why`, { timeout }, () =>
      withPage(c.data, async (tab) => {
        await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
        await tab.until(15000, () => document.getElementById("sound").textContent.startsWith("No music"));
        assert.equal(await pageText(tab), "");
        assert.equal(await shown(tab, "sound"), true, "no line about the song");
        const line = await tab.run(() => document.getElementById("sound").textContent);
        assert.match(line, c.why);
        assert.ok(tab.consoleLines.includes(line), `not on the console: ${tab.consoleLines}`);
        // Nothing to play: no audio context runs for silence.
        await tab.until(5000, () => contexts.every((c) => c.state === "closed"));
        const played = await tab.sound();
        assert.ok(played.bytes.every((b) => b === 0), "the page made a sound");
        await expectHeard(null, 1);
      }));
  }
});

describe("a normal load", () => {
  let blocking;
  before(async () => { blocking = await web.launch(engine, { autoplay: false, env: sound.env }); });
  after(async () => { await blocking?.close(); });

  // A node of Chromium's accessibility tree with `role` whose name or
  // content holds `text`.
  const axFind = (node, role, text) => !!node && ((node.role === role &&
    (node.name ?? "").includes(text)) || (node.children ?? []).some((c) => axFind(c, role, text)) ||
    (node.role === role && (node.children ?? []).some((c) => (c.name ?? "").includes(text))));
  for (const held of [false, true]) {
    test(`${held ? "with the sound held back: " : ""}it and a reload log nothing; the picture is an ` +
      "image named by the caption, the sound's line is announced", { timeout }, () =>
      withPage({}, async (tab) => {
        for (let load = 0; load < 2; ++load) {
          if (load) await tab.page.reload();
          await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
          await tab.until(15000, () => contexts.length > 0);
          if (!held) await expectSong(tab, shippedSong, 1);
        }
        assert.deepEqual(tab.consoleMessages, [], "the page logged");
        assert.deepEqual(await tab.run(() => {
          const c = document.getElementById("canvas");
          return [c.getAttribute("role"), c.getAttribute("aria-label")];
        }), ["img", web.caption]);
        // A live region in the page from the start (one shown only with its
        // line is not announced), around the line.
        assert.deepEqual(await tab.run(() => {
          const region = document.getElementById("sound").closest("[aria-live]");
          return region && [region.getAttribute("role"), region.getAttribute("aria-live"),
                            region.getClientRects().length > 0 || getComputedStyle(region).display !== "none"];
        }), ["status", "polite", true]);
        if (held) assert.equal(await shown(tab, "sound"), true);
        if (tab.cdp) {
          const tree = await tab.page.accessibility.snapshot();
          assert.ok(axFind(tree, "image", web.caption) || axFind(tree, "img", web.caption),
                    "no image named by the caption in the accessibility tree");
          if (held) assert.ok(axFind(tree, "status", "click"), "the line is not in a status region");
        }
      }, held ? () => blocking : undefined));
  }
});

describe("sound held back by the browser", () => {
  let blocking;
  before(async () => { blocking = await web.launch(engine, { autoplay: false, env: sound.env }); });
  after(async () => { await blocking?.close(); });

  const gestures = [
    { name: "a click", act: (tab) => tab.page.click("#canvas") },
    { name: "a key press", act: (tab) => tab.page.keyboard.press(" ") },
    { name: "a tap", touch: true, act: (tab) => tab.page.touchscreen.tap(100, 100) },
  ];
  for (const g of gestures) {
    test(`the hint shows until ${g.name}, then the song plays from its start`, { timeout }, (t) =>
      withPage({}, async (tab) => {
        if (g.touch) {
          const missing = await tab.setViewport({ width: 800, height: 600, hasTouch: true });
          if (missing) return t.skip(missing);
          await tab.page.reload();
        }
        await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
        // The context comes once the sound library has, after the picture.
        await tab.until(15000, () => contexts.length > 0);
        assert.deepEqual(await tab.run(() => contexts.map((c) => c.state)), ["suspended"]);
        assert.equal(await shown(tab, "sound"), true, "no hint while the sound is held back");
        const held = await tab.soundFrames();
        await new Promise((resolve) => setTimeout(resolve, 500));
        assert.equal(await tab.soundFrames(), held, "the sound ran on while held back");

        await g.act(tab);
        await tab.until(5000, () => contexts.every((c) => c.state === "running"));
        await tab.until(5000, () => document.getElementById("sound").hidden);
        await expectSong(tab, shippedSong, 3);
      }, () => blocking));
  }
});

// An audio context of the page's made at `rate`, whatever the output's own
// (a watcher of its own for each rate: watchers take no arguments).
const atRate = (rate) => new Function(`(${(rate) => {
  const Base = window.AudioContext;
  window.AudioContext = class extends Base {
    constructor(options = {}) { super({ ...options, sampleRate: rate }); }
  };
}})(${rate})`);

describe("sound at the audio context's rate", () => {
  for (const rate of [48000, 96000]) {
    test(`at ${rate} Hz the song plays as the library renders it at ${rate} Hz`, { timeout }, async () => {
      const site = await web.serveSite();
      const tab = await web.open(browser, site.url, atRate(rate));
      try {
        await expectSong(tab, shippedSong, 3, undefined, rate);
      } finally {
        await tab.page.close();
        await site.close();
      }
    });
  }
});

// What the sink has played since the recording began, once it holds
// `seconds` of sound: saved to `file`.
async function heardFor(file, seconds) {
  for (const end = Date.now() + seconds * 10000 + 15000; ;) {
    const got = await sound.save(file);
    if (got.sound >= seconds * web.deviceRate) return got;
    if (Date.now() > end) assert.fail(`the sink has played ${got.sound} frames of sound in ${got.frames}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

describe("the sound unbroken", () => {
  // What a user does while the song plays: its render must not wait on the
  // page's main thread, nor on a tab in the background.
  const cases = [
    { name: "the main thread busy for 500 ms, three times", act: async (tab) => {
        for (let i = 0; i < 3; ++i) {
          await tab.run(() => { for (const end = performance.now() + 500; performance.now() < end;); });
          await new Promise((resolve) => setTimeout(resolve, 500));
        }
      } },
    { name: "another tab in front for 15 s", act: async (tab) => {
        const other = await browser.newPage();
        try {
          await other.bringToFront();
          await tab.until(5000, () => document.visibilityState === "hidden");
          await new Promise((resolve) => setTimeout(resolve, 15000));
        } finally {
          await tab.page.bringToFront();
          await other.close();
        }
      } },
  ];
  for (const c of cases) {
    test(`${c.name}: the sink hears no gap`, { timeout }, () =>
      withPage({}, async (tab) => {
        const file = web.scratchFile("unbroken.raw");
        await heardFor(file, 1);
        await c.act(tab);
        const { sound: before } = await sound.save(file);
        await heardFor(file, before / web.deviceRate + 1);
        const verdict = web.check("gaps", shippedSong, file);
        assert.ok(verdict.ok, verdict.text);
      }));
  }
});

describe("keys and the wheel", () => {
  // Every key as the page's own listeners leave it, after emscripten's; and
  // whether the page is scrolling (keys scroll it smoothly, over frames).
  function watchKeysAndScrolling() {
    window.__keys = [];
    window.addEventListener("keydown", (e) => window.__keys.push([e.key, e.defaultPrevented]));
    window.__scrolling = false;
    window.addEventListener("scroll", () => { window.__scrolling = true; });
    window.addEventListener("scrollend", () => { window.__scrolling = false; });
  }
  // `ended`: and the scrolling over, which Firefox does not say after a
  // wheel's (no scrollend).
  const settled = (tab, moved, ended = true) => tab.until(10000, (moved, ended) =>
    (!ended || !window.__scrolling) && (moved ? window.scrollY > 0 : window.scrollY === 0),
  moved, ended);

  test("reach the browser: a page taller than the window scrolls, no key is cancelled", { timeout }, async (t) => {
    const site = await web.serveSite();
    const tab = await web.open(browser, site.url, watchKeysAndScrolling);
    try {
      const missing = await tab.setViewport({ width: 800, height: 300 });
      if (missing) return t.skip(missing);
      await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
      const wheel = async () => {
        await tab.page.mouse.move(320, 100); // over the picture
        await tab.page.mouse.wheel({ deltaY: 200 });
      };
      const actions = [
        ...[["PageDown", "PageDown"], ["Space", " "], ["ArrowDown", "ArrowDown"]]
          .map(([name, key]) => [name, () => tab.page.keyboard.press(key), true]),
        // The last: nothing waits for its end.
        ["the wheel over the picture", wheel, engine !== "firefox"],
      ];
      for (const [name, act, ended] of actions) {
        await tab.run(() => window.scrollTo(0, 0));
        await settled(tab, false);
        assert.equal(await tab.run(() => document.elementFromPoint(320, 100).id), "canvas");
        await act();
        await settled(tab, true, ended).catch(() => assert.fail(`${name} did not scroll the page`));
      }
      assert.deepEqual(await tab.run(() => window.__keys.filter(([, prevented]) => prevented)), []);

      // Keys whose own work would end the test (reload, focus, fullscreen),
      // sent as the page's scripts see them.
      const cancelled = await tab.run(() => ["F5", "Tab", " ", "ArrowUp", "ArrowDown", "ArrowLeft",
        "ArrowRight", "PageDown", "PageUp", "Home", "End", "Escape", "F11", "a"].filter((key) =>
        ["keydown", "keypress", "keyup"].some((type) =>
          !document.body.dispatchEvent(new KeyboardEvent(type, { key, bubbles: true, cancelable: true })))));
      assert.deepEqual(cancelled, [], "cancelled by the page");

      // The wheel's events of every browser, sent over the picture as the
      // page's scripts see them: each browser sends only its own kinds, and
      // one the page took would stop its scrolling there alone.
      const wheels = await tab.run(() => {
        const c = document.getElementById("canvas");
        const events = [new WheelEvent("wheel", { deltaY: 100, bubbles: true, cancelable: true }),
          new WheelEvent("mousewheel", { deltaY: 100, bubbles: true, cancelable: true }),
          new MouseEvent("DOMMouseScroll", { detail: 3, bubbles: true, cancelable: true })];
        return events.filter((event) => !c.dispatchEvent(event)).map((event) => event.type);
      });
      assert.deepEqual(wheels, [], "wheel events cancelled by the page");
    } finally {
      await tab.page.close();
      await site.close();
    }
  });

  test("a swipe over the picture scrolls a phone's page",
    { timeout, skip: engine !== "chromium" && "touch and phone emulation is Chromium's (CDP)" }, async () => {
    const site = await web.serveSite();
    const tab = await web.open(browser, site.url, watchKeysAndScrolling);
    try {
      await tab.page.setViewport({ width: 390, height: 200, isMobile: true, hasTouch: true });
      await tab.page.reload();
      await tab.firstFrames(...pngSize(shippedPicture));
      assert.equal(await tab.run(() => document.elementFromPoint(195, 150).id), "canvas");
      await tab.page.touchscreen.touchStart(195, 150);
      await tab.page.touchscreen.touchMove(195, 60);
      await tab.page.touchscreen.touchEnd();
      await settled(tab, true).catch(() => assert.fail("the swipe did not scroll the page"));
    } finally {
      await tab.page.close();
      await site.close();
    }
  });
});

describe("the page's own files", () => {
  // A file of the page's, broken as a deployment can break it.
  const removed = (name) => (site) => fs.rmSync(site.file(name));
  const cutShort = (name) => (site) => {
    const file = site.file(name);
    const bytes = fs.readFileSync(file);
    fs.writeFileSync(file, bytes.subarray(0, bytes.length >> 1));
  };
  // Every line names the file as this build named it. Firefox's "out of
  // memory" for a module cut short is put in the page's words.
  const named = (name) => (web.code[name] ?? name).replaceAll(".", "\\.");
  const cannotRun = (name) => new RegExp(`^Error: ${named(name)} cannot run: CompileError: .+`);
  const cases = [
    { name: "raftlamp.js missing", change: removed("raftlamp.js"),
      line: new RegExp(`^Error: cannot load ${named("raftlamp.js")}$`) },
    { name: "raftlamp.wasm missing", change: removed("raftlamp.wasm"),
      line: new RegExp(`^Error: cannot fetch ${named("raftlamp.wasm")}: 404 Not Found$`) },
    { name: "raftlamp.wasm cut short", change: cutShort("raftlamp.wasm"),
      line: cannotRun("raftlamp.wasm") },
    { name: "a browser without WebAssembly", watcher: () => { delete window.WebAssembly; },
      line: /^Error: this browser runs no WebAssembly, which the program is made of\.$/ },
    // A failing browser call stands in for a crash in the wasm: both end
    // in an error emscripten's runtime does not catch.
    { name: "the program stopped mid-run", ended: true, watcher: () => {
        const draw = CanvasRenderingContext2D.prototype.drawImage;
        let frames = 0;
        CanvasRenderingContext2D.prototype.drawImage = function (...args) {
          if (++frames > 5) throw new Error("the canvas is gone");
          return draw.apply(this, args);
        };
      }, line: /^Error: the program stopped: Error: the canvas is gone$/ },
    { name: "the page opened from file://", fromFile: true,
      line: new RegExp(`^Error: cannot fetch ${named("raftlamp.wasm")}: .+ \\(opened from file://, .*web server\\)$`),
      skip: engine !== "chromium" && "Firefox reads the files beside a page opened from file://" },
  ];
  for (const c of cases) {
    test(`${c.name}: its line on the page, nothing empty above it, and on the console`,
      { timeout, skip: c.skip }, async () => {
      const site = await web.serveSite();
      c.change?.(site);
      const url = c.fromFile ? pathToFileURL(path.join(site.root, "index.html")).href : site.url;
      const tab = await web.open(browser, url, ...(c.watcher ? [c.watcher] : []));
      try {
        await tab.until(15000, () => !document.getElementById("failure").hidden);
        const line = await tab.run(() => document.getElementById("failure").textContent);
        assert.match(line, c.line);
        assert.ok(tab.consoleLines.includes(line), `not on the console: ${tab.consoleLines}`);
        if (!c.ended)
          assert.deepEqual(await roomAbove(tab, "failure"), [], "something takes room above the line");
        assert.equal(await shown(tab, "ended"), !!c.ended);
        assert.equal(await pageText(tab), "");
      } finally {
        await tab.page.close();
        await site.close();
      }
    });
  }

  // The sound library's module, which comes after the picture: without it
  // the page shows the picture all the same, silent, and says why.
  const library = [
    { name: "raftsound.wasm missing", change: removed("raftsound.wasm"),
      line: new RegExp(`^Error: cannot fetch ${named("raftsound.wasm")}: 404 Not Found$`) },
    { name: "raftsound.wasm cut short", change: cutShort("raftsound.wasm"),
      line: cannotRun("raftsound.wasm") },
    { name: "raftsound.wasm not the page's (raftlamp.wasm in its place)",
      change: (site) => fs.copyFileSync(site.file("raftlamp.wasm"), site.file("raftsound.wasm")),
      line: new RegExp(`^Error: ${named("raftsound.wasm")} is not this page's sound library$`) },
  ];
  for (const c of library) {
    test(`${c.name}: the picture, silent, its line under it and on the console`, { timeout }, async () => {
      const site = await web.serveSite();
      c.change(site);
      const tab = await web.open(browser, site.url);
      try {
        await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
        await tab.until(15000, () => !document.getElementById("failure").hidden);
        const line = await tab.run(() => document.getElementById("failure").textContent);
        assert.match(line, c.line);
        assert.ok(tab.consoleLines.includes(line), `not on the console: ${tab.consoleLines}`);
        assert.deepEqual(await roomAbove(tab, "failure"), ["canvas"]);
        assert.equal(await shown(tab, "ended"), false);
        assert.equal(await pageText(tab), "");
        assert.deepEqual(await tab.run(() => [contexts.length, window.__sound.length]), [0, 0],
                         "the page opened its sound");
      } finally {
        await tab.page.close();
        await site.close();
      }
    });
  }
});

describe("no sound output", () => {
  let blocking;
  before(async () => { blocking = await web.launch(engine, { autoplay: false, env: sound.env }); });
  after(async () => { await blocking?.close(); });

  // Browsers as they are where no sound can be played: with no Web Audio,
  // or one whose contexts cannot be made, or never start (a browser with no
  // sound server behind it), or fail to.
  const cases = [
    { name: "a browser without Web Audio",
      watcher: () => { delete window.AudioContext; delete window.webkitAudioContext; },
      line: /^No sound: this browser has no Web Audio\.$/ },
    { name: "an audio context that cannot be made", watcher: () => {
        window.AudioContext = class { constructor() { throw new DOMException("no audio device", "NotSupportedError"); } };
      }, line: /^No sound: the browser cannot open its sound output \(no audio device\)\.$/ },
    { name: "an audio context that never starts", held: true, watcher: () => {
        AudioContext.prototype.resume = () => new Promise(() => {});
      }, line: /^No sound: the browser does not start its sound output\.$/ },
    // As Firefox with no sound server: sound is allowed, and never starts.
    { name: "an audio context allowed to start that never does", held: true, noClick: true,
      watcher: () => {
        navigator.getAutoplayPolicy = () => "allowed";
        AudioContext.prototype.resume = () => new Promise(() => {});
      }, line: /^No sound: the browser does not start its sound output\.$/ },
    { name: "an audio context that fails to start", held: true, watcher: () => {
        AudioContext.prototype.resume = () => Promise.reject(new DOMException("device lost", "InvalidStateError"));
      }, line: /^No sound: the browser cannot start its sound output \(device lost\)\.$/ },
  ];
  for (const c of cases) {
    const click = c.held && !c.noClick;
    test(`${c.name}: the line says so${click ? " after a click" : ""}, the picture shows`, { timeout }, async () => {
      const site = await web.serveSite();
      const tab = await web.open(c.held ? blocking : browser, site.url, c.watcher);
      try {
        await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
        // The hint comes once the sound library has, after the picture.
        if (click) {
          await tab.until(15000, () => /click/.test(document.getElementById("sound").textContent));
          await tab.page.click("#canvas");
        }
        await tab.until(15000, () => document.getElementById("sound").textContent.startsWith("No sound"));
        const line = await tab.run(() => document.getElementById("sound").textContent);
        assert.match(line, c.line);
        assert.equal(await shown(tab, "sound"), true);
        assert.ok(tab.consoleLines.includes(line), `not on the console: ${tab.consoleLines}`);
        assert.equal(await pageText(tab), "");
      } finally {
        await tab.page.close();
        await site.close();
      }
    });
  }

  test("the line that there is none is taken back when it starts after all", { timeout }, async () => {
    const site = await web.serveSite();
    // Held until the test lets it start, long after the click.
    const tab = await web.open(blocking, site.url, () => {
      const resume = AudioContext.prototype.resume;
      const held = [];
      AudioContext.prototype.resume = function () { held.push(this); return new Promise(() => {}); };
      window.__startLate = () => Promise.all(held.map((context) => resume.call(context)));
    });
    try {
      await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
      await tab.until(15000, () => contexts.length > 0);
      await tab.page.click("#canvas");
      await tab.until(15000, () => document.getElementById("sound").textContent.startsWith("No sound"));
      // With a gesture: Firefox resumes a held context only within one.
      await tab.page.evaluate(() => window.__startLate());
      await tab.until(5000, () => contexts.every((c) => c.state === "running"));
      await tab.until(5000, () => document.getElementById("sound").hidden);
      await expectSong(tab, shippedSong, 2);
    } finally {
      await tab.page.close();
      await site.close();
    }
  });
});

describe("pixels and sizes", () => {
  const [width, height] = pngSize(shippedPicture);
  const layouts = [
    { name: "at devicePixelRatio 2 the picture is 1:1 in CSS pixels, each one 2x2 unsmoothed",
      viewport: { width: 800, height: 600, deviceScaleFactor: 2 }, css: [width, height] },
    { name: "in a 390x844 phone window it is as wide as the window, in proportion, unsmoothed",
      viewport: { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
      css: [390, 390 * height / width],
      skip: engine !== "chromium" && "touch and phone emulation is Chromium's (CDP)" },
  ];
  for (const l of layouts) {
    test(l.name, { timeout, skip: l.skip }, async (t) => {
      const site = await web.serveSite();
      const tab = await web.open(browser, site.url);
      try {
        const missing = await tab.setViewport(l.viewport);
        if (missing) return t.skip(missing);
        await tab.page.reload();
        const box = await expectUnsmoothed(tab, shippedPicture, [width, height]);
        assert.equal(box.ratio, l.viewport.deviceScaleFactor);
        assert.deepEqual([box.width, box.height], l.css);
        assert.equal(await tab.run(() => document.documentElement.scrollWidth), l.viewport.width,
                     "the page is wider than the window");
      } finally {
        await tab.page.close();
        await site.close();
      }
    });
  }
});

describe("loading", () => {
  test("the data is asked for before the program's wasm has been sent", { timeout }, async () => {
    // The server answers for the wasm only once both data files are asked
    // for: a page that fetched them after starting the program would wait
    // for ever.
    let asked;
    const bothAsked = new Promise((resolve) => { asked = resolve; });
    const site = await web.serveSite({}, web.webDir, {
      hold: (name) => {
        if (["data/bg.png", "data/coppermoth.xm"].every((f) => site.requested.includes(f))) asked();
        return name === "raftlamp.wasm" ? bothAsked : undefined;
      },
    });
    // The service worker, which fetches the data for its own keeping, left out.
    fs.rmSync(path.join(site.root, "service-worker.js"));
    const tab = await web.open(browser, site.url);
    try {
      await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
    } finally {
      await tab.page.close();
      await site.close();
    }
  });

  // The sound library's module is fetched once the picture is shown, so
  // that it takes nothing from the program's own download; held back by
  // the server, it holds back the sound alone.
  test("the sound library's module is asked for after the first picture, the song plays once it comes",
    { timeout }, async () => {
    let release;
    const released = new Promise((resolve) => { release = resolve; });
    const site = await web.serveSite({}, web.webDir,
                                     { hold: (name) => (name === "raftsound.wasm" ? released : undefined) });
    const tab = await web.open(browser, site.url, () => {
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        window.__firstDraw ??= performance.now();
        return put.apply(this, args);
      };
    });
    try {
      await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
      for (const end = Date.now() + 15000; !site.requested.includes("raftsound.wasm");) {
        assert.ok(Date.now() < end, "raftsound.wasm was not asked for");
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.deepEqual(await tab.run(() => [contexts.length, window.__sound.length]), [0, 0],
                       "sound before the sound library came");
      release();
      await expectSong(tab, shippedSong, 2);
      const [asked, drawn] = await tab.run((name) => [performance.getEntriesByType("resource")
        .find((e) => e.name.endsWith("/" + name)).startTime, window.__firstDraw], web.code["raftsound.wasm"]);
      assert.ok(asked >= drawn, `asked for at ${asked} ms, before the first picture at ${drawn} ms`);
    } finally {
      release();
      await tab.page.close();
      await site.close();
    }
  });

  // The song, held back by the server, holds back the sound alone.
  test("the picture does not wait for the song, which plays once it comes", { timeout }, async () => {
    let release;
    const released = new Promise((resolve) => { release = resolve; });
    const site = await web.serveSite({}, web.webDir,
                                     { hold: (name) => (name === "data/coppermoth.xm" ? released : undefined) });
    const tab = await web.open(browser, site.url);
    try {
      await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
      assert.deepEqual(await tab.run(() => [contexts.length, window.__sound.length]), [0, 0],
                       "sound before the song came");
      release();
      await expectSong(tab, shippedSong, 2);
    } finally {
      release();
      await tab.page.close();
      await site.close();
    }
  });

  // Which of WebAssembly's ways the page compiles the program and its
  // sound library with.
  function compilations() {
    window.__compiled = [];
    for (const name of ["instantiateStreaming", "instantiate", "compileStreaming", "compile"]) {
      const original = WebAssembly[name];
      WebAssembly[name] = function (...args) {
        window.__compiled.push(name);
        return original.apply(this, args);
      };
    }
  }
  const types = [
    { name: "sent as application/wasm, the program and its sound library are compiled as they arrive",
      type: "application/wasm", compiled: ["instantiateStreaming", "compileStreaming"] },
    { name: "sent under another type, they are compiled once whole", type: "application/octet-stream",
      compiled: ["instantiate", "compile"] },
  ];
  for (const t of types) {
    test(t.name, { timeout }, async () => {
      const site = await web.serveSite({}, web.webDir,
                                       { types: { "raftlamp.wasm": t.type, "raftsound.wasm": t.type } });
      const tab = await web.open(browser, site.url, compilations);
      try {
        await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
        // The sound library has come once the page makes its audio context.
        await tab.until(15000, () => contexts.length > 0);
        assert.deepEqual(await tab.run(() => window.__compiled), t.compiled);
        assert.equal(await pageText(tab), "");
        assert.equal(await shown(tab, "failure"), false);
      } finally {
        await tab.page.close();
        await site.close();
      }
    });
  }
});

describe("offline and installable", () => {
  // A browser of its own, with a profile of its own: a service worker
  // stays for its origin, and another test's server may get the same port
  // later. (One of puppeteer's browser contexts is incognito, where Chromium
  // installs nothing.)
  async function withContext(body) {
    const own = await web.launch(engine, { env: sound.env });
    try {
      await body(own);
    } finally {
      await own.close();
    }
  }
  const serviceWorkerReady = (tab) => tab.until(15000, async () =>
    !!(await navigator.serviceWorker.getRegistration())?.active);

  test("after one visit the page loads and plays with the server gone", { timeout }, () =>
    withContext(async (context) => {
      const site = await web.serveSite();
      const tab = await web.open(context, site.url);
      try {
        await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
        await serviceWorkerReady(tab);
        await site.stop();
        await tab.page.reload();
        await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
        await expectSong(tab, shippedSong, 2);
        assert.equal(await pageText(tab), "");
      } finally {
        await tab.page.close();
        await site.close();
      }
    }));

  test("Chromium can install it, under the caption, with its icons",
    { timeout, skip: engine !== "chromium" && "asked through CDP, which only Chromium has" }, () =>
    withContext(async (context) => {
      const site = await web.serveSite();
      const tab = await web.open(context, site.url);
      try {
        await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
        await serviceWorkerReady(tab);
        const { installabilityErrors } = await tab.cdp.send("Page.getInstallabilityErrors");
        assert.deepEqual(installabilityErrors, []);
        const { url, data } = await tab.cdp.send("Page.getAppManifest");
        const manifest = JSON.parse(data);
        assert.equal(manifest.name, web.caption);
        assert.equal(manifest.display, "standalone");
        // Each icon is there, a PNG of the size it says.
        const icons = await tab.run(async (url, icons) => Promise.all(icons.map(async (icon) => {
          const response = await fetch(new URL(icon.src, url));
          const bitmap = await createImageBitmap(await response.blob());
          return [icon.sizes, icon.type, response.headers.get("Content-Type"),
                  `${bitmap.width}x${bitmap.height}`];
        })), url, manifest.icons);
        for (const [sizes, type, served, decoded] of icons) {
          assert.equal(type, "image/png");
          assert.equal(served, "image/png");
          assert.equal(decoded, sizes);
        }
        const sizes = icons.map(([s]) => s);
        for (const size of ["192x192", "512x512"]) assert.ok(sizes.includes(size), `no ${size} icon`);
      } finally {
        await tab.page.close();
        await site.close();
      }
    }));
});

// The page's code built anew, marked `mark`: raftlamp.js sets
// window.__build, each wasm carries "<its name> <mark>" in a custom section;
// put in the site's folder as the build puts it in its own (page.cmake),
// and dated `time` (a Date), as a copy that keeps the files' times leaves it.
function rebuild(site, mark, time) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "raftlamp-code-"));
  try {
    for (const [plain, named] of Object.entries(web.code)) {
      let bytes = fs.readFileSync(path.join(web.webDir, named));
      if (plain.endsWith(".js")) {
        bytes = Buffer.concat([bytes, Buffer.from(`\nwindow.__build = "${mark}";\n`)]);
      } else {
        const name = Buffer.from("raftlamp-test"), text = Buffer.from(`${plain} ${mark}`);
        const body = Buffer.concat([Buffer.from([name.length]), name, text]);
        bytes = Buffer.concat([bytes, Buffer.from([0, body.length]), body]);
      }
      fs.writeFileSync(path.join(dir, plain), bytes);
    }
    const run = spawnSync("cmake", [`-DCODE=${dir}`, `-DNAMES=${Object.keys(web.code).join("|")}`,
      `-DTEMPLATES=${path.join(web.sourceDir, "packaging/web")}`, `-DPAGE=${site.root}`,
      "-P", path.join(web.sourceDir, "packaging/web/page.cmake")], { encoding: "utf8" });
    assert.equal(run.status, 0, run.stdout + run.stderr);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  for (const name of ["index.html", "service-worker.js", ...Object.values(web.codeNames(site.root))])
    fs.utimesSync(path.join(site.root, name), time, time);
}
// Which build the page runs, once its sound library has come: that of
// raftlamp.js, then of each wasm compiled.
function watchBuilds() {
  window.__builds = [];
  const note = (module) => {
    for (const section of WebAssembly.Module.customSections(module, "raftlamp-test"))
      window.__builds.push(new TextDecoder().decode(section));
  };
  for (const name of ["instantiateStreaming", "instantiate", "compileStreaming", "compile"]) {
    const original = WebAssembly[name];
    WebAssembly[name] = async function (...args) {
      const got = await original.apply(this, args);
      note(got instanceof WebAssembly.Module ? got : got.module ?? args[0]);
      return got;
    };
  }
}
async function runningBuild(tab) {
  await tab.until(15000, () => contexts.length > 0);
  return tab.run(() => [window.__build, ...window.__builds.sort()]);
}
const builtAs = (mark) => [mark, `raftlamp.wasm ${mark}`, `raftsound.wasm ${mark}`];

describe("a new build", () => {
  // A profile of its own, for its service worker.
  test("behind a server that sends no Cache-Control, it runs whole on the first reload, and offline",
    { timeout }, async () => {
    const own = await web.launch(engine, { env: sound.env });
    // As python3 -m http.server serves it: Last-Modified, no Cache-Control.
    const site = await web.serveSite({}, web.webDir, { lastModified: true });
    try {
      rebuild(site, "old", new Date(Date.now() - 86400000));
      const tab = await web.open(own, site.url, watchBuilds);
      await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
      assert.deepEqual(await runningBuild(tab), builtAs("old"));
      await tab.until(15000, async () => !!(await navigator.serviceWorker.getRegistration())?.active);
      await tab.page.reload();
      assert.deepEqual(await runningBuild(tab), builtAs("old"));

      rebuild(site, "new", new Date());
      await tab.page.reload();
      await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
      assert.deepEqual(await runningBuild(tab), builtAs("new"), "not the new build, whole");

      // The new build's service worker has taken over, with its files alone.
      const keep = /^const build = "(\w+)";$/m.exec(fs.readFileSync(path.join(site.root, "service-worker.js"), "utf8"));
      assert.ok(keep, "service-worker.js names no build");
      await tab.until(15000, async (build) => {
        const keys = await caches.keys();
        return keys.length === 1 && keys[0].endsWith(build);
      }, keep[1]);
      await site.stop();
      await tab.page.reload();
      await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
      assert.deepEqual(await runningBuild(tab), builtAs("new"), "offline, not the new build");
    } finally {
      await own.close();
      await site.close();
    }
  });
});

describe("a replaced file behind caching headers", () => {
  // Served twice first, so that any cache has the old one.
  const oggmod = path.join(fixtureDir, "replaced.oxm");
  const cases = [
    { name: "a new data/bg.png shows", file: "bg.png",
      before: (tab) => expectPicture(tab, shippedPicture, pngSize(shippedPicture)),
      replace: () => path.join(fixtureDir, "other.png"),
      after: (tab) => expectPicture(tab, path.join(fixtureDir, "other.png"), fixtureSize) },
    { name: "a new data/coppermoth.xm plays", file: "coppermoth.xm",
      before: (tab) => expectSong(tab, shippedSong, 1),
      replace: () => {
        const made = web.check("oggmod", shippedSong, oggmod);
        assert.ok(made.ok, made.text);
        return oggmod;
      },
      after: (tab) => expectSong(tab, oggmod, 2, 2) },
  ];
  for (const c of cases) {
    test(`${c.name} on the next reload, though the server says keep it an hour`, { timeout }, () =>
      withPage({}, async (tab) => {
        await c.before(tab);
        await tab.page.reload();
        await c.before(tab);
        fs.copyFileSync(c.replace(), path.join(tab.site.root, "data", c.file));
        await tab.page.reload();
        await c.after(tab);
      }, undefined, { headers: { "Cache-Control": "max-age=3600" } }));
  }
});
});
