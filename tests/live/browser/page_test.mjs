// page_test.mjs: the live view's page in headless chromium, driven by puppeteer-core, against `korvelux live
// --simulate` on loopback: the page loads, the image appears and changes, the metrics update, and an exposure set on
// the page reaches the next frames. Usage: node page_test.mjs KORVELUX_TOOL SCREENSHOT.png
// Exit status: 0 passed, 1 failed, 77 skipped (no chromium or no puppeteer-core).
import { existsSync } from "node:fs";
import { LIMIT_MS, check, ensureFolderOf, finish, launch, loadPuppeteer, openPage, startLive } from "./harness.mjs";

const [tool, screenshot] = process.argv.slice(2);
const puppeteer = await loadPuppeteer();

// 640 x 480 frames of the sensor's centre at 50 ms: a few frames a second in real camera time.
const { live, url } = await startLive(tool, ["--exposure", "50", "--roi", "704,528,640,480"]);
check(/^http:\/\/127\.0\.0\.1:\d+\/$/.test(url), "the first line is the URL: " + url);

const browser = await launch(puppeteer);
await finish(browser, live, async () => {
  // The refused setting below is answered 400 on purpose; the browser logs that answer as an error.
  const { page, elsewhere, errors } = await openPage(browser, url, /status of 400/);
  // A phone's screen.
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });

  await page.goto(url, { waitUntil: "load" });
  check((await page.title()) === "korvelux live", "the page loads");

  const sequenceOf = () => page.$eval("#image", (c) => Number(c.dataset.sequence || 0));
  await page.waitForFunction(() => Number(document.getElementById("image").dataset.sequence || 0) > 0);
  const first = await sequenceOf();
  const size = await page.$eval("#image", (c) => [c.width, c.height]);
  check(size[0] === 640 && size[1] === 480, "the image appears at the frame's size: " + size.join(" x "));
  // Not a blank canvas: the stretched sky and stars vary.
  const spread = await page.$eval("#image", (c) => {
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let lo = 255, hi = 0;
    for (let i = 0; i < d.length; i += 4) { lo = Math.min(lo, d[i]); hi = Math.max(hi, d[i]); }
    return hi - lo;
  });
  check(spread > 50, "the image shows something (values spread over " + spread + ")");
  await page.waitForFunction((s) => Number(document.getElementById("image").dataset.sequence) > s, {}, first);
  check((await sequenceOf()) > first, "the image changes");

  const shownSequence = () => page.$eval("#m-sequence", (e) => Number(e.textContent));
  const before = await shownSequence();
  await page.waitForFunction((s) => Number(document.getElementById("m-sequence").textContent) > s, {}, before);
  check((await shownSequence()) > before, "the metrics update");
  const bars = await page.$eval("#histogram", (c) => {
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let drawn = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) ++drawn;
    return drawn;
  });
  check(bars > 0, "the histogram is drawn");

  // The exposure set on the page reaches the next frames, as /metrics tells.
  await page.$eval("#exposure", (e) => { e.value = ""; });
  await page.type("#exposure", "37");
  await page.click("#apply");
  await page.waitForFunction(() => document.getElementById("settings-message").textContent.includes("applied:"));
  const metricsExposure = async () => (await (await fetch(url + "metrics")).json()).exposure_ms;
  const deadline = Date.now() + LIMIT_MS;
  let exposure = await metricsExposure();
  while (exposure !== 37 && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 100));
    exposure = await metricsExposure();
  }
  check(exposure === 37, "the exposure set on the page is the next frames' exposure: " + exposure + " ms");
  await page.waitForFunction(() => document.getElementById("m-exposure").textContent === "37 ms");
  check(true, "the page shows the new exposure");

  // A refused value shows its reason and changes nothing.
  await page.$eval("#gain", (e) => { e.value = "150"; });
  await page.click("#apply");
  await page.waitForFunction(() => document.getElementById("settings-message").classList.contains("error"));
  const refusal = await page.$eval("#settings-message", (e) => e.textContent);
  check(/gain/.test(refusal), "a refused gain says why: " + refusal);

  // The page as a user sees it on a phone, with stars in the frame and the HFR plot running.
  ensureFolderOf(screenshot);
  await page.screenshot({ path: screenshot, fullPage: true });
  check(existsSync(screenshot), "screenshot kept: " + screenshot);

  // A box drawn on the image becomes the window of the next frames. The form scrolled the image away.
  await page.$eval("#image", (c) => c.scrollIntoView());
  const rect = await page.$eval("#image", (c) => { const r = c.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; });
  await page.mouse.move(rect[0] + rect[2] * 0.25, rect[1] + rect[3] * 0.25);
  await page.mouse.down();
  await page.mouse.move(rect[0] + rect[2] * 0.5, rect[1] + rect[3] * 0.5, { steps: 5 });
  await page.mouse.up();
  await page.waitForFunction(() => !document.getElementById("use-box").disabled);
  await page.click("#use-box");
  const metricsWindow = async () => (await (await fetch(url + "metrics")).json()).window;
  const boxDeadline = Date.now() + LIMIT_MS;
  let window_ = await metricsWindow();
  while (window_.width === 640 && Date.now() < boxDeadline) {
    await new Promise((r) => setTimeout(r, 100));
    window_ = await metricsWindow();
  }
  // A quarter of the image's width and height from its first quarter: 160 x 120 from (864, 648), within a pixel.
  check(Math.abs(window_.width - 160) <= 2 && Math.abs(window_.height - 120) <= 2 &&
        Math.abs(window_.x - 864) <= 2 && Math.abs(window_.y - 648) <= 2,
        "a box drawn on the image becomes the window: " + JSON.stringify(window_));
  await page.waitForFunction(() => document.getElementById("image").width < 640);
  check(true, "the image shows the subframe");

  check(await page.$eval("#focuser", (f) => f.hidden && f.offsetHeight === 0),
        "without the simulated rig there is no focuser on the page");
  check(elsewhere.length === 0, "nothing loaded from elsewhere " + JSON.stringify(elsewhere));
  check(errors.length === 0, "no script errors " + JSON.stringify(errors));
});
