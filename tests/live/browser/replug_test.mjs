// replug_test.mjs: the live page in headless chromium while the camera's cable is pulled and comes back
// (`--sim-fault replug_at_frame`): the page says the camera is lost and the image is not live, then frames come again
// by themselves. Then what a focusing user leaves on: night mode, kept across a reload; a star tapped on the image
// and locked; a long exposure counted down; and a viewer past the cap told so. The screenshot of night mode with the
// locked star stays in the build tree. Usage: node replug_test.mjs KORVELUX_TOOL SCREENSHOT.png
import { check, ensureFolderOf, finish, launch, loadPuppeteer, openPage, startLive } from "./harness.mjs";

const [tool, screenshot] = process.argv.slice(2);
const puppeteer = await loadPuppeteer();

// 640 x 480 frames of 50 ms; the camera leaves the bus at frame 80 (some 6 s in, after the page has loaded on a busy
// machine) and is back a few seconds later. One viewer at most, so a second page is refused.
const { live, url } = await startLive(tool, ["--exposure", "50", "--roi", "704,528,640,480", "--max-viewers", "1",
                                             "--sim-fault", "replug_at_frame=80"]);
const browser = await launch(puppeteer);
await finish(browser, live, async () => {
  // The second page's refused stream and the streams a reload cuts off show as failed loads, on purpose.
  const { page, elsewhere, errors } = await openPage(browser, url, /Failed to load resource/);
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(url, { waitUntil: "load" });

  const shown = () => page.evaluate(() => ({
    state: document.body.dataset.state,
    live: document.body.dataset.live,
    status: document.getElementById("status").textContent,
    badge: document.getElementById("image-badge").textContent,
    sequence: Number(document.getElementById("image").dataset.sequence || 0),
  }));
  await page.waitForFunction(() => document.body.dataset.live === "yes" &&
                                   Number(document.getElementById("image").dataset.sequence || 0) > 0);
  check(true, "frames come and the page says live: " + JSON.stringify(await shown()));

  // The cable is pulled: the page says so at once, and never calls the image it keeps live.
  await page.waitForFunction(() => document.body.dataset.state === "reconnecting");
  const away = await shown();
  check(away.live === "no" && /camera lost/.test(away.status) && /not live/.test(away.badge),
        "while the camera is away the page says it is lost and the image is not live: " + JSON.stringify(away));
  await page.waitForFunction((s) => document.body.dataset.live === "yes" &&
                                    Number(document.getElementById("image").dataset.sequence) > s, {}, away.sequence);
  check(true, "the camera comes back by itself and frames come again: " + JSON.stringify(await shown()));

  // Night mode, kept across a reload.
  await page.click("#night");
  await page.reload({ waitUntil: "load" });
  const night = await page.evaluate(() => ({
    on: document.body.classList.contains("night"),
    filter: getComputedStyle(document.getElementById("image")).filter,
    colour: getComputedStyle(document.getElementById("status")).color,
  }));
  check(night.on && /night-red/.test(night.filter), "night mode is kept across a reload: " + JSON.stringify(night));
  const [, g, b] = night.colour.match(/\d+/g).map(Number);
  check(g < 40 && b < 40, "night mode's text is red: " + night.colour);

  // A tap on the target star locks it.
  await page.waitForFunction(() => {
    const s = window.korveluxLive;
    return s.metrics && s.metrics.target && s.metrics.target.found && s.metrics.sequence === s.imageSequence;
  });
  const tap = await page.evaluate(() => {
    const c = document.getElementById("image");
    c.scrollIntoView();
    const r = c.getBoundingClientRect();
    const t = window.korveluxLive.metrics.target;
    return { x: r.left + (t.x + 0.5) * (r.width / c.width), y: r.top + (t.y + 0.5) * (r.height / c.height) };
  });
  await page.mouse.click(tap.x, tap.y);
  await page.waitForFunction(() => {
    const t = window.korveluxLive.metrics.target;
    return t && t.locked && document.getElementById("target-mark").classList.contains("locked");
  });
  const locked = await page.evaluate(() => ({
    target: window.korveluxLive.metrics.target,
    release: !document.getElementById("release").disabled,
    label: document.getElementById("zoom-label").textContent,
  }));
  check(locked.release && /locked star/.test(locked.label), "the tapped star is locked: " + JSON.stringify(locked));
  await page.waitForFunction(() => window.korveluxLive.best !== null && window.korveluxLive.hfr.length >= 5);
  check(true, "the HFR plot marks its best value: " + JSON.stringify(await page.evaluate(() => window.korveluxLive.best)));
  ensureFolderOf(screenshot);
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: screenshot });
  check(true, "screenshot of night mode with the locked star kept: " + screenshot);

  // A viewer past the cap is told why, not that the connection was lost.
  const second = await openPage(browser, url);
  await second.page.goto(url, { waitUntil: "load" });
  await second.page.waitForFunction(() => /most viewers/.test(document.getElementById("status").textContent));
  const refusal = await second.page.$eval("#status", (e) => e.textContent);
  check(!/connection/.test(refusal), "a viewer past the cap is told so: " + refusal);
  await second.page.close();

  // A long exposure: the page says it runs and how long it still takes, not a frame rate of 0.
  await page.$eval("#exposure", (e) => { e.value = "4000"; });
  await page.click("#apply");
  await page.waitForFunction(() => /exposing 4\.0 s: \d+\.\d s left/.test(document.getElementById("status").textContent));
  const counting = await page.evaluate(() => ({
    status: document.getElementById("status").textContent,
    progress: !document.getElementById("progress").hidden,
    fps: document.getElementById("m-fps").textContent,
  }));
  check(counting.progress && !/^0\.0/.test(counting.fps), "a long exposure is counted down: " + JSON.stringify(counting));
  await page.waitForFunction(() => /applied/.test(document.getElementById("settings-message").textContent), { timeout: 30000 });
  check(true, "the change is answered once its frame came: " +
              await page.$eval("#settings-message", (e) => e.textContent));

  check(elsewhere.length === 0, "nothing loaded from elsewhere " + JSON.stringify(elsewhere));
  check(errors.length === 0, "no script errors " + JSON.stringify(errors));
});
