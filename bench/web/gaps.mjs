// What a PulseAudio sink hears of the page's song while the user keeps the
// page busy or in the background: the gaps in it (`webcheck gaps`), headless.
//
//   node bench/web/gaps.mjs ENGINE busyMS|background [SECONDS]
//
// ENGINE is chromium or firefox; busyMS keeps the main thread busy MS ms,
// three times, 500 ms apart; background puts another tab in front for
// SECONDS (15). RAFTLAMP_WEB and RAFTLAMP_WEBCHECK as for tests/web.
import * as web from "../../tests/web/page.mjs";

const [engine, what, seconds = "15"] = process.argv.slice(2);
const sound = await web.soundServer();
const browser = await web.launch(engine, { env: sound.env });
const site = await web.serveSite();
const file = web.scratchFile("gaps.raw");
const heard = async (frames) => {
  for (;;) {
    const got = await sound.save(file);
    if (got.sound >= frames) return got;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
};
try {
  await sound.record();
  const tab = await web.open(browser, site.url);
  await heard(web.deviceRate);
  if (what.startsWith("busy")) {
    for (let i = 0; i < 3; ++i) {
      await tab.run((ms) => { for (const end = performance.now() + ms; performance.now() < end;); },
                    Number(what.slice(4)));
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
  } else {
    const other = await browser.newPage();
    await other.bringToFront();
    await new Promise((resolve) => setTimeout(resolve, Number(seconds) * 1000));
    await tab.page.bringToFront();
    await other.close();
  }
  await heard((await sound.save(file)).sound + web.deviceRate);
  console.log(`${engine} ${what}: ${web.check("gaps", `${web.webDir}/data/coppermoth.xm`, file).text}`);
} finally {
  await browser.close();
  await site.close();
  await sound.close();
}
