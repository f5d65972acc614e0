// The web page's figures, in Debian's Chromium (headless), served on
// 127.0.0.1 with its code compressed as a deployment serves it (brotli)
// (tools/bench-web.sh builds and runs this):
// - the time from navigation to the first picture on the canvas, for the
//   page, the page without its song, and the least emscripten SDL page that
//   shows the same picture, in turns, each load in a fresh browser context
//   (nothing cached), on the plain loopback and on a throttled network
//   (100 ms latency, 2.5 MB/s, and 1.5 Mbit/s, CDP's
//   Network.emulateNetworkConditions); when
//   the program's raftlamp.wasm had arrived; and, for the page, when it
//   first handed sound that is not silence to the browser (its sound
//   library, raftsound.wasm, is fetched after the first picture);
// - the page's frame rate and its main thread's busy time, over a while.
//
//   node bench/web/bench.mjs MINIMAL_DIR [TURNS] [SECONDS]
import * as web from "../../tests/web/page.mjs";

const [minimalDir, turns = "15", seconds = "10"] = process.argv.slice(2);

// Installed before the page's scripts: when the page's canvas is first
// drawn on with something other than black, how many times it is drawn, and
// when the page first starts a buffer of sound.
function watchCanvas() {
  window.__draws = 0;
  // What the page hands its output, as the tests record it (page.mjs).
  const push = window.__sound.push;
  window.__sound.push = function (...buffers) {
    if (buffers.some((b) => b.frames.some((v) => v !== 0))) window.__firstSound ??= performance.now();
    return push.apply(this, buffers);
  };
  const lit = (image) => {
    for (let i = 0; i < image.data.length; i += 4)
      if (image.data[i] || image.data[i + 1] || image.data[i + 2]) return true;
    return false;
  };
  for (const name of ["drawImage", "putImageData"]) {
    const original = CanvasRenderingContext2D.prototype[name];
    CanvasRenderingContext2D.prototype[name] = function (...args) {
      if (this.canvas.id === "canvas") {
        if (window.__firstPicture === undefined && (name === "drawImage" || lit(args[0])))
          window.__firstPicture = performance.now();
        ++window.__draws;
      }
      return original.apply(this, args);
    };
  }
}

const networks = {
  plain: undefined,
  throttled: { latency: 100, downloadThroughput: 2.5e6, uploadThroughput: 2.5e6 },
  "1.5 Mbit/s": { latency: 100, downloadThroughput: 1.5e6 / 8, uploadThroughput: 1.5e6 / 8 },
};

async function load(browser, url, network, sound = false) {
  const context = await browser.createBrowserContext();
  const tab = await web.open(context, url, watchCanvas, { network });
  await tab.until(30000, () => window.__firstPicture !== undefined);
  if (sound) await tab.until(30000, () => window.__firstSound !== undefined);
  return { context, tab };
}

const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.floor((v.length - 1) / 2)] / 2 + v[Math.ceil((v.length - 1) / 2)] / 2;
};
function quartiles(values, digits = 1) {
  const v = [...values].sort((a, b) => a - b);
  const at = (q) => v[Math.min(v.length - 1, Math.round(q * (v.length - 1)))].toFixed(digits);
  return `${median(v).toFixed(digits)} (${at(0.25)} to ${at(0.75)})`;
}

const browser = await web.launch("chromium");
const options = { compressed: true };
const page = await web.serveSite({}, web.webDir, options);
// Without its song the page is silent: what the song's load costs.
const songless = await web.serveSite({ "coppermoth.xm": null }, web.webDir, options);
const minimal = await web.serveSite({}, minimalDir, options);
const sites = { page, songless, minimal };
const results = {};
for (const net of Object.keys(networks))
  results[net] = Object.fromEntries(Object.keys(sites).map((name) =>
    [name, { first: [], wasm: [], sound: [] }]));
try {
  for (let turn = 0; turn < Number(turns); ++turn) {
    for (const [net, network] of Object.entries(networks)) {
      const names = Object.keys(sites);
      for (let i = 0; i < names.length; ++i) {
        const name = names[(i + turn) % names.length];
        const { context, tab } = await load(browser, sites[name].url, network, name === "page");
        const [first, fetched, sound] = await tab.run((wasm) => [window.__firstPicture,
          performance.getEntriesByType("resource").find((e) => e.name.endsWith("/" + wasm))
            .responseEnd, window.__firstSound], web.code["raftlamp.wasm"]);
        results[net][name].first.push(first);
        results[net][name].wasm.push(fetched);
        if (name === "page") results[net][name].sound.push(sound);
        await context.close();
      }
    }
  }

  // A while of the page running, after its first picture.
  const { context, tab } = await load(browser, page.url);
  await tab.cdp.send("Performance.enable");
  const busy = async () => (await tab.cdp.send("Performance.getMetrics")).metrics
    .find((m) => m.name === "TaskDuration").value;
  const start = { draws: await tab.run(() => window.__draws), busy: await busy(), at: Date.now() };
  await new Promise((resolve) => setTimeout(resolve, Number(seconds) * 1000));
  const wall = (Date.now() - start.at) / 1000;
  const draws = (await tab.run(() => window.__draws)) - start.draws;
  const cpu = ((await busy()) - start.busy) / wall;
  await context.close();

  const label = { page: "the page", songless: "the page without its song",
                  minimal: "the least SDL page" };
  for (const [net, by] of Object.entries(results)) {
    console.log(`${net} network: from navigation, ms, median (quartiles) of ${turns} loads each:`);
    console.log("  | page | raftlamp.wasm fetched | first picture | first picture ÷ the least page's |");
    console.log("  |---|---|---|---|");
    for (const name of Object.keys(sites)) {
      // Per turn, against the least page's load of the same turn.
      const ratios = by[name].first.map((t, i) => t / by.minimal.first[i]);
      console.log(`  | ${label[name]} | ${quartiles(by[name].wasm)} | ${quartiles(by[name].first)} | ` +
                  `${(median(by[name].first) / median(by.minimal.first)).toFixed(2)} ` +
                  `(per turn: ${quartiles(ratios, 2)}) |`);
    }
    console.log(`  the page's first sound: ${quartiles(by.page.sound)}`);
  }
  console.log(`frame rate over ${wall.toFixed(1)} s: ${(draws / wall).toFixed(1)} frames/s`);
  console.log(`main thread busy: ${(cpu * 100).toFixed(1)} % of the time`);
} finally {
  await browser.close();
  await page.close();
  await songless.close();
  await minimal.close();
}
