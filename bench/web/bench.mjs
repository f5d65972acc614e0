// The web page's figures, in Debian's Chromium (headless), served on
// 127.0.0.1 (tools/bench-web.sh builds and runs this):
// - the time from navigation to the first picture on the canvas, for the
//   page, the page without its song, and the least emscripten SDL page that
//   shows the same picture, in turns, each load in a fresh browser context
//   (nothing cached); and when the .wasm had arrived;
// - the page's frame rate and its main thread's busy time, over a while.
//
//   node bench/web/bench.mjs MINIMAL_DIR [TURNS] [SECONDS]
import * as web from "../../tests/web/page.mjs";

const [minimalDir, turns = "15", seconds = "10"] = process.argv.slice(2);

// Installed before the page's scripts: when the page's canvas is first
// drawn on, and how many times.
function watchCanvas() {
  window.__draws = 0;
  for (const name of ["drawImage", "putImageData"]) {
    const original = CanvasRenderingContext2D.prototype[name];
    CanvasRenderingContext2D.prototype[name] = function (...args) {
      if (this.canvas.id === "canvas") {
        window.__firstPicture ??= performance.now();
        ++window.__draws;
      }
      return original.apply(this, args);
    };
  }
}

async function load(browser, url) {
  const context = await browser.createBrowserContext();
  const tab = await web.open(context, url, watchCanvas);
  await tab.until(30000, () => window.__firstPicture !== undefined);
  return { context, tab };
}

function quartiles(values) {
  const v = [...values].sort((a, b) => a - b);
  const at = (q) => v[Math.min(v.length - 1, Math.round(q * (v.length - 1)))];
  return `${at(0.5).toFixed(1)} (${at(0.25).toFixed(1)} to ${at(0.75).toFixed(1)})`;
}

const browser = await web.launch();
const page = await web.serveSite();
// Without its song the page is silent: what the song's load costs.
const songless = await web.serveSite({ "coppermoth.xm": null });
const minimal = await web.serveSite({}, minimalDir);
const sites = { page, songless, minimal };
const times = { page: [], songless: [], minimal: [] };
const wasm = { page: [], songless: [], minimal: [] };
try {
  for (let turn = 0; turn < Number(turns); ++turn) {
    const names = Object.keys(sites);
    for (let i = 0; i < names.length; ++i) {
      const name = names[(i + turn) % names.length];
      const { context, tab } = await load(browser, sites[name].url);
      const [first, fetched] = await tab.run(() => [window.__firstPicture,
        performance.getEntriesByType("resource").find((e) => e.name.endsWith(".wasm")).responseEnd]);
      times[name].push(first);
      wasm[name].push(fetched);
      await context.close();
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

  console.log(`from navigation, ms, median (quartiles) of ${turns} loads each:`);
  console.log("  | page | .wasm fetched | first picture |");
  console.log("  |---|---|---|");
  const label = { page: "the page", songless: "the page without its song",
                  minimal: "the least SDL page" };
  for (const name of Object.keys(sites))
    console.log(`  | ${label[name]} | ${quartiles(wasm[name])} | ${quartiles(times[name])} |`);
  console.log(`frame rate over ${wall.toFixed(1)} s: ${(draws / wall).toFixed(1)} frames/s`);
  console.log(`main thread busy: ${(cpu * 100).toFixed(1)} % of the time`);
} finally {
  await browser.close();
  await page.close();
  await songless.close();
  await minimal.close();
}
