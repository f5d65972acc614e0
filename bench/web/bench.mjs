// The web page's figures, in Debian's Chromium (headless), served on
// 127.0.0.1 (tools/bench-web.sh builds and runs this):
// - the time from navigation to the first picture on the canvas, for the
//   page and for the least emscripten SDL page that shows the same picture,
//   in turns, each load in a fresh browser context (nothing cached);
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
const minimal = await web.serveSite({}, minimalDir);
const times = { page: [], minimal: [] };
try {
  for (let turn = 0; turn < Number(turns); ++turn) {
    for (const [name, site] of turn % 2 ? [["minimal", minimal], ["page", page]]
                                        : [["page", page], ["minimal", minimal]]) {
      const { context, tab } = await load(browser, site.url);
      times[name].push(await tab.run(() => window.__firstPicture));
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

  console.log(`time to the first picture, ms, median (quartiles) of ${turns} loads each:`);
  console.log(`  the page:          ${quartiles(times.page)}`);
  console.log(`  the least SDL page: ${quartiles(times.minimal)}`);
  console.log(`frame rate over ${wall.toFixed(1)} s: ${(draws / wall).toFixed(1)} frames/s`);
  console.log(`main thread busy: ${(cpu * 100).toFixed(1)} % of the time`);
} finally {
  await browser.close();
  await page.close();
  await minimal.close();
}
