// The web page in Debian's Chromium and Firefox ESR, against the desktop's
// own decoders: the picture pixel for pixel, the song sample for sample as
// the page hands it to the browser and as a sound server of our own hears
// it, what the page does with missing and broken data, and sound held back
// until a click. Every test runs in each browser of web.engines.
// Run by tools/test-web.sh, which also sets
//   RAFTLAMP_PROGRAM  the desktop program (build/raftlamp)
//   RAFTLAMP_CORPUS   a folder of other people's songs (may be absent)
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { after, before, describe, test } from "node:test";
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
  return !e.hidden && e.getClientRects().length > 0 && e.textContent.trim() !== "";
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
// what the page handed the browser, sample for sample or within
// `tolerance`; and what the sink played of it.
async function expectSong(tab, song, seconds, tolerance) {
  await tab.until(seconds * 4000, (frames) =>
    window.__sound.reduce((n, b) => n + b.frames.length / 2, 0) >= frames, seconds * web.deviceRate);
  const played = await tab.sound();
  assert.deepEqual(played.rates, [web.deviceRate]);
  const output = web.scratchFile("sound.raw", played.bytes);
  const verdict = tolerance === undefined ? web.check("sound", song, output)
                                          : web.check("near", song, output, String(tolerance));
  assert.ok(verdict.ok, verdict.text);
  await expectHeard(song);
}

// What the sink played since the recording began: the song, found in its
// last `seconds` (the checker finds where in the song they are), or nothing
// but silence over that time. The browser plays in real time, behind what
// the page has handed over; on a busy machine its output now and then runs
// dry for a moment, so one stretch in three must be the song. A real fault
// (a wrong rate, channel or level, noise, silence) spoils every one.
async function expectHeard(song, seconds = 3) {
  const file = web.scratchFile("heard.raw");
  const wanted = seconds * web.deviceRate;
  const stretches = song ? 3 : 1;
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

// A zip's entries from its central directory: { name: { size, crc } }.
function zipEntries(file) {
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
    for (const name of ["index.html", "raftlamp.js", "raftlamp.wasm"]) {
      const original = fs.readFileSync(path.join(web.webDir, name));
      const copy = (suffix) => fs.readFileSync(path.join(web.webDir, name + suffix));
      assert.ok(zlib.gunzipSync(copy(".gz")).equals(original), `${name}.gz is not ${name}`);
      assert.ok(zlib.brotliDecompressSync(copy(".br")).equals(original), `${name}.br is not ${name}`);
    }
    assert.deepEqual(files.filter((f) => f.startsWith("data/") && /\.(gz|br)$/.test(f)), []);
  });

  test("the zip holds the folder, file for file", () => {
    const zip = process.env.RAFTLAMP_WEB_ZIP ?? path.join(web.webDir, "../raftlamp-web.zip");
    const entries = zipEntries(zip);
    const held = Object.keys(entries).filter((name) => !name.endsWith("/")).sort();
    assert.deepEqual(held, files.map((f) => `raftlamp/${f}`).sort());
    for (const f of files) {
      const bytes = fs.readFileSync(path.join(web.webDir, f));
      assert.deepEqual(entries[`raftlamp/${f}`], { crc: zlib.crc32(bytes), size: bytes.length },
                       `${f} in the zip is not the folder's`);
    }
  });
});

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
async function withPage(data, body, on = () => browser) {
  const site = await web.serveSite(data);
  await sound.record();
  const tab = await web.open(on(), site.url);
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
        const drawn = await tab.canvas();
        assert.ok(drawn.rgba.every((b) => b === 0), "something was drawn");
        assert.equal(await title(tab), "raftlamp");
      }));
  }

  const songs = [
    { name: "no song", data: { "coppermoth.xm": null } },
    { name: "a file that is no song", data: { "coppermoth.xm": junk } },
  ];
  for (const c of songs) {
    test(`${c.name}: the picture is shown and the page is silent`, { timeout }, () =>
      withPage(c.data, async (tab) => {
        await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
        await tab.until(10000, (frames) =>
          window.__sound.reduce((n, b) => n + b.frames.length / 2, 0) >= frames, web.deviceRate);
        const played = await tab.sound();
        assert.ok(played.bytes.every((b) => b === 0), "the page made a sound");
        await expectHeard(null, 1);
        assert.equal(await pageText(tab), "");
      }));
  }
});

describe("sound held back by the browser", () => {
  let blocking;
  before(async () => { blocking = await web.launch(engine, { autoplay: false, env: sound.env }); });
  after(async () => { await blocking?.close(); });

  const gestures = [
    { name: "a click", act: (tab) => tab.page.click("#canvas") },
    { name: "a key press", act: (tab) => tab.page.keyboard.press(" ") },
  ];
  for (const g of gestures) {
    test(`the hint shows until ${g.name}, then the song plays from its start`, { timeout }, () =>
      withPage({}, async (tab) => {
        await expectPicture(tab, shippedPicture, pngSize(shippedPicture));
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
});
