// What the web page's tests and benchmark share: a site of the page's own
// files with data of one's choosing, served on 127.0.0.1; Debian's Chromium
// or Firefox ESR driven by puppeteer-core (Chromium over CDP, Firefox over
// WebDriver BiDi); and what the page drew and played, read back.
//
// Set by tools/test-web.sh:
//   RAFTLAMP_WEB       the built folder (build-web/raftlamp)
//   RAFTLAMP_WEBCHECK  the native checker (build/tests/web/webcheck)
//   RAFTLAMP_BROWSERS  the engines to test in, by comma (default: chromium,firefox)
//   CHROMIUM, FIREFOX  the browsers (default: chromium, firefox-esr on the PATH)
//   RAFTLAMP_HEADLESS  0 for browsers with windows (under an X server of one's own)
import { execFileSync, spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

export const webDir = process.env.RAFTLAMP_WEB;
export const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const caption = "GLOWMARCHERS RAFTLAMP #1";
export const deviceRate = 44100;

// The names the build gave the page's code ({"raftlamp.js": "raftlamp.<hash>.js", ...}),
// as its index.html has them.
export function codeNames(dir) {
  const page = fs.readFileSync(path.join(dir, "index.html"), "utf8");
  const names = /^ *const code = (\{.*\});$/m.exec(page);
  if (!names) throw new Error(`${dir}/index.html names no code`);
  return JSON.parse(names[1]);
}
export const code = webDir ? codeNames(webDir) : {};
const plainName = Object.fromEntries(Object.entries(code).map(([plain, named]) => [named, plain]));

export const engines = (process.env.RAFTLAMP_BROWSERS ?? "chromium,firefox").split(",")
  .filter((name) => name !== "");
for (const engine of engines)
  if (engine !== "chromium" && engine !== "firefox") throw new Error(`no browser ${engine}`);

function program(variable, name) {
  if (process.env[variable]) return process.env[variable];
  return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
}

const types = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".wasm": "application/wasm",
  ".png": "image/png",
  ".webmanifest": "application/manifest+json",
};

// A folder laid out as the shipped one, with `data` ({name: bytes or path})
// as its data/ instead of the shipped files: a name mapped to null is left
// out. The program may come from another folder (the benchmark's minimal
// page, whose files have their plain names). Served until stop() or
// close(); close() also removes the folder. The code's files are asked for
// and served under the build's names; `requested`, `types` and `hold` know
// them by their plain names (raftlamp.wasm), and file(name) is where one is.
// `options`:
//   types       {path: Content-Type} instead of the usual ones
//   headers     sent with every file (say, caching)
//   hold        hold(path): a promise the answer to that path waits for
//   compressed  the page's code sent compressed (brotli, else gzip) to a
//               browser that takes it, as the deployment the README
//               describes does
//   lastModified  as a plain static server (python3 -m http.server): each
//               file sent with its Last-Modified, and 304 to a request
//               whose If-Modified-Since it was not changed after
// `requested` lists the paths asked for, in order.
export async function serveSite(data = {}, programDir = webDir, options = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "raftlamp-web-"));
  const program = ["raftlamp.js", "raftlamp.wasm"];
  // Not the build's compressed copies: they are of the shipped program.
  for (const name of fs.readdirSync(webDir))
    if (name !== "data" && !program.includes(plainName[name]) && !/\.(gz|br)$/.test(name))
      fs.cpSync(path.join(webDir, name), path.join(root, name), { recursive: true });
  for (const name of program)
    fs.copyFileSync(path.join(programDir, programDir === webDir ? code[name] : name),
                    path.join(root, code[name]));
  if (options.compressed)
    for (const name of fs.readdirSync(root).filter((f) => /\.(html|js|wasm|webmanifest)$/.test(f))) {
      const bytes = fs.readFileSync(path.join(root, name));
      fs.writeFileSync(path.join(root, name + ".gz"), zlib.gzipSync(bytes, { level: 9 }));
      fs.writeFileSync(path.join(root, name + ".br"), zlib.brotliCompressSync(bytes, {
        params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11,
                  [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length } }));
    }
  fs.mkdirSync(path.join(root, "data"));
  const files = { "bg.png": path.join(webDir, "data/bg.png"),
                  "coppermoth.xm": path.join(webDir, "data/coppermoth.xm"), ...data };
  for (const [name, content] of Object.entries(files)) {
    if (content === null) continue;
    const target = path.join(root, "data", name);
    if (typeof content === "string") fs.copyFileSync(content, target);
    else fs.writeFileSync(target, content);
  }
  const requested = [];
  const server = http.createServer(async (request, response) => {
    const served = decodeURIComponent(new URL(request.url, "http://x").pathname).replace(/^\//, "");
    const name = plainName[served] ?? served;
    requested.push(name);
    await options.hold?.(name);
    const file = path.join(root, served);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    const headers = {};
    if (options.lastModified) {
      // HTTP dates have whole seconds.
      const changed = Math.floor(fs.statSync(file).mtimeMs / 1000) * 1000;
      const since = Date.parse(request.headers["if-modified-since"] ?? "");
      if (changed <= since) {
        response.writeHead(304).end();
        return;
      }
      headers["Last-Modified"] = new Date(changed).toUTCString();
    }
    Object.assign(headers, {
      "Content-Type": options.types?.[name] ?? types[path.extname(file)] ?? "application/octet-stream",
      ...options.headers,
    });
    let sent = file;
    const accepted = request.headers["accept-encoding"] ?? "";
    for (const [encoding, suffix] of [["br", ".br"], ["gzip", ".gz"]]) {
      if (options.compressed && fs.existsSync(file + suffix) &&
          new RegExp(`\\b${encoding}\\b`).test(accepted)) {
        sent = file + suffix;
        headers["Content-Encoding"] = encoding;
        break;
      }
    }
    response.writeHead(200, headers);
    fs.createReadStream(sent).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  let stopped;
  const stop = () => {
    stopped ??= new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    });
    return stopped;
  };
  return {
    url: `http://127.0.0.1:${server.address().port}/index.html`,
    root,
    file: (name) => path.join(root, code[name] ?? name),
    requested,
    stop,
    close: async () => {
      await stop();
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

// `engine` ("chromium" or "firefox"), headless, with the environment `env`
// (that of a sound server's client, say). `autoplay`: whether the browser
// lets sound start without a gesture on the page; if not, it holds it back
// as the desktop browsers do by default.
const headless = process.env.RAFTLAMP_HEADLESS !== "0";
export async function launch(engine, { autoplay = true, env = process.env } = {}) {
  if (engine === "firefox") {
    return puppeteer.launch({
      browser: "firefox",
      protocol: "webDriverBiDi",
      executablePath: program("FIREFOX", "firefox-esr"),
      headless,
      env,
      extraPrefsFirefox: {
        // 0: every page may play; 1: sound waits for a gesture, web audio too.
        "media.autoplay.default": autoplay ? 0 : 1,
        "media.autoplay.block-webaudio": !autoplay,
      },
    });
  }
  // (user-gesture-required would let a top-level page play.)
  const args = [autoplay ? "--autoplay-policy=no-user-gesture-required"
                         : "--autoplay-policy=document-user-activation-required"];
  // Chromium's sandbox refuses to run as root.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  // Puppeteer's --mute-audio is dropped, so the page's sound goes out.
  return puppeteer.launch({
    executablePath: program("CHROMIUM", "chromium"),
    headless,
    args,
    env,
    ignoreDefaultArgs: ["--mute-audio"],
  });
}

// Installed before the page's own scripts: every buffer the page hands the
// audio output, as 16-bit stereo in the order the page schedules them.
function captureSound() {
  window.__sound = [];
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    const buffer = this.buffer;
    if (buffer) {
      const left = buffer.getChannelData(0);
      const right = buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : left;
      const frames = new Int16Array(buffer.length * 2);
      for (let i = 0; i < buffer.length; ++i) {
        frames[2 * i] = Math.round(left[i] * 32768);
        frames[2 * i + 1] = Math.round(right[i] * 32768);
      }
      window.__sound.push({ rate: buffer.sampleRate, frames });
    }
    return start.apply(this, args);
  };
  // What an audio worklet's processors give, taken in the worklet after
  // each quantum and posted out over their node's port a batch at a time.
  if (typeof AudioWorkletNode !== "function") return;
  const addModule = AudioWorklet.prototype.addModule;
  const tapped = new WeakSet();
  AudioWorklet.prototype.addModule = async function (url, ...rest) {
    if (!tapped.has(this)) {
      tapped.add(this);
      const tap = `(${() => {
        const register = globalThis.registerProcessor;
        globalThis.registerProcessor = (name, Processor) => register(name, class extends Processor {
          process(inputs, outputs, parameters) {
            const going = super.process(inputs, outputs, parameters);
            const [left, right = left] = outputs[0];
            this.__batch ??= [];
            const frames = new Int16Array(left.length * 2);
            for (let i = 0; i < left.length; ++i) {
              frames[2 * i] = Math.round(left[i] * 32768);
              frames[2 * i + 1] = Math.round(right[i] * 32768);
            }
            this.__batch.push(frames);
            if (this.__batch.length === 8) {
              const all = new Int16Array(this.__batch.reduce((n, b) => n + b.length, 0));
              let at = 0;
              for (const b of this.__batch) { all.set(b, at); at += b.length; }
              this.port.postMessage({ __sound: all });
              this.__batch = [];
            }
            return going;
          }
        });
      }})();`;
      await addModule.call(this, URL.createObjectURL(new Blob([tap], { type: "text/javascript" })));
    }
    return addModule.call(this, url, ...rest);
  };
  const Node = window.AudioWorkletNode;
  window.AudioWorkletNode = class extends Node {
    constructor(context, ...rest) {
      super(context, ...rest);
      this.port.addEventListener("message", (event) => {
        if (event.data?.__sound)
          window.__sound.push({ rate: context.sampleRate, frames: event.data.__sound });
      });
    }
  };
}

// A page of `browser` (or of a browser context) at `url`, with its console
// lines and sound recorded, and `watchers` run before the page's scripts.
// An object among them holds options: `network` (Chromium only), what CDP's
// Network.emulateNetworkConditions takes, for a slower network.
// Everything asked of the page goes through tab.run: puppeteer's own
// evaluate counts as a gesture on the page, which would let the sound start.
export async function open(browser, url, ...args) {
  const watchers = args.filter((a) => typeof a === "function");
  const { network } = Object.assign({}, ...args.filter((a) => typeof a !== "function"));
  const page = await browser.newPage();
  const consoleLines = [], consoleMessages = [];
  page.on("console", (message) => {
    consoleLines.push(message.text());
    consoleMessages.push({ type: message.type(), text: message.text() });
  });
  for (const watcher of [captureSound, ...watchers]) await page.evaluateOnNewDocument(watcher);
  const cdp = page.browser().protocol === "cdp" ? await page.createCDPSession() : null;
  if (network) {
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions", { offline: false, ...network });
  }
  await page.goto(url);
  return new Tab(page, cdp, consoleLines, consoleMessages);
}

export class Tab {
  constructor(page, cdp, consoleLines, consoleMessages) {
    this.page = page;
    this.cdp = cdp; // Chromium's; null in Firefox
    this.consoleLines = consoleLines;
    this.consoleMessages = consoleMessages; // { type, text } of each line, across reloads
  }

  // Sets the page's viewport as puppeteer does, which needs protocol
  // commands an older browser may not know (Firefox 140 has no
  // emulation.setScreenOrientationOverride): then the reason, for the test
  // to skip with; null once it is set.
  async setViewport(viewport) {
    try {
      await this.page.setViewport(viewport);
      return null;
    } catch (error) {
      const unknown = /unknown command (\S+)/.exec(error.message);
      if (!unknown) throw error;
      return `this browser does not know the protocol command ${unknown[1]}`;
    }
  }

  // fn(...args) in the page, as no user would: what it returns, through JSON.
  async run(fn, ...args) {
    const expression = `(async () => JSON.stringify(await (${fn})(...${JSON.stringify(args)})))()`;
    let json;
    if (this.cdp) {
      const { result, exceptionDetails } = await this.cdp.send("Runtime.evaluate", {
        expression, returnByValue: true, awaitPromise: true, userGesture: false,
      });
      if (exceptionDetails)
        throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
      json = result.value;
    } else {
      // WebDriver BiDi's script.evaluate, which puppeteer sends with a gesture.
      const realm = this.page.mainFrame().browsingContext.defaultRealm;
      const got = await realm.evaluate(expression, true,
                                       { userActivation: false, resultOwnership: "none" });
      if (got.type === "exception") throw new Error(got.exceptionDetails.text);
      json = got.result.value;
    }
    return json === undefined ? undefined : JSON.parse(json);
  }

  // Until fn(...args) holds in the page; fails after `ms`.
  async until(ms, fn, ...args) {
    const end = Date.now() + ms;
    while (!(await this.run(fn, ...args))) {
      if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${fn}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  // The canvas as it stands: its size, its size on the page and its pixels.
  async canvas() {
    const shown = await this.run(() => {
      const c = document.getElementById("canvas");
      const box = c.getBoundingClientRect();
      const pixels = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let binary = "";
      for (let i = 0; i < pixels.length; i += 0x8000)
        binary += String.fromCharCode(...pixels.subarray(i, i + 0x8000));
      return { width: c.width, height: c.height, cssWidth: box.width, cssHeight: box.height,
               ratio: window.devicePixelRatio, rgba: btoa(binary) };
    });
    return { ...shown, rgba: Buffer.from(shown.rgba, "base64") };
  }

  // Waits until the canvas has the picture's size, and some frames since.
  async firstFrames(width, height) {
    await this.until(15000, (w, h) => {
      const c = document.getElementById("canvas");
      return c.width === w && c.height === h;
    }, width, height);
    await this.run(() => new Promise((resolve) => {
      let frames = 5;
      const next = () => (--frames ? requestAnimationFrame(next) : resolve());
      requestAnimationFrame(next);
    }));
  }

  // How many audio frames the page has handed its output so far.
  soundFrames() {
    return this.run(() => window.__sound.reduce((n, b) => n + b.frames.length / 2, 0));
  }

  // The page's sound so far: its rates and its 16-bit stereo frames.
  async sound() {
    const got = await this.run(() => {
      const rates = [...new Set(window.__sound.map((b) => b.rate))];
      const all = new Int16Array(window.__sound.reduce((n, b) => n + b.frames.length, 0));
      let at = 0;
      for (const b of window.__sound) {
        all.set(b.frames, at);
        at += b.frames.length;
      }
      const bytes = new Uint8Array(all.buffer);
      let binary = "";
      for (let i = 0; i < bytes.length; i += 0x8000)
        binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return { rates, samples: btoa(binary) };
    });
    const bytes = Buffer.from(got.samples, "base64");
    return { rates: got.rates, frames: bytes.length / 4, bytes };
  }
}

// A PulseAudio server of the checker's own, playing into one null sink
// (webcheck audioserver): `env`, the environment of its clients; record()
// starts recording what the sink plays, anew; save(file) writes what it has
// recorded so far to `file` as 16-bit stereo, and gives { frames, sound }:
// the frames it holds, and those from the first that is not silent on.
// Stopped by close().
export async function soundServer() {
  const child = spawn(process.env.RAFTLAMP_WEBCHECK, ["audioserver"],
                      { stdio: ["pipe", "pipe", "inherit"] });
  const lines = [];
  let wake = () => {};
  let ended = false;
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    lines.push(line);
    wake();
  });
  const exited = new Promise((resolve) => child.on("exit", () => {
    ended = true;
    wake();
    resolve();
  }));
  const next = async () => {
    while (lines.length === 0 && !ended) await new Promise((resolve) => { wake = resolve; });
    if (lines.length === 0) throw new Error("webcheck audioserver ended");
    return lines.shift();
  };
  const ask = async (command, reply) => {
    child.stdin.write(command + "\n");
    const line = await next();
    if (!reply.test(line)) throw new Error(`webcheck audioserver: ${line}`);
    return line;
  };
  const env = { ...process.env };
  for (let line = await next(); line !== "ready"; line = await next()) {
    const set = /^([A-Z_]+)=(.*)$/.exec(line), unset = /^-([A-Z_]+)$/.exec(line);
    if (set) env[set[1]] = set[2];
    else if (unset) delete env[unset[1]];
    else throw new Error(`webcheck audioserver: ${line}`);
  }
  return {
    env,
    record: () => ask("record", /^recording$/),
    save: async (file) => {
      const [, frames, sound] = (await ask(`save ${file}`, /^saved \d+ \d+$/)).split(" ");
      return { frames: Number(frames), sound: Number(sound) };
    },
    close: async () => {
      child.stdin.end();
      await exited;
    },
  };
}

// The checker's verdict: { ok, text }.
export function check(...args) {
  const run = spawnSync(process.env.RAFTLAMP_WEBCHECK, args, { encoding: "utf8" });
  return { ok: run.status === 0, text: (run.stdout + run.stderr).trim() };
}

// A scratch file for the checker, removed at exit.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "raftlamp-webcheck-"));
process.on("exit", () => fs.rmSync(scratch, { recursive: true, force: true }));
export function scratchFile(name, bytes) {
  const file = path.join(scratch, name);
  if (bytes !== undefined) fs.writeFileSync(file, bytes);
  return file;
}
