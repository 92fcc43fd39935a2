// focuser_test.mjs: the focusing page in headless chromium against `korvelux live --simulate` in the simulated rig:
// the focuser is shown, its In and Out buttons move it, the HFR shown follows, and the V-curve the page draws has its
// bottom at the rig's best focus. Usage: node focuser_test.mjs KORVELUX_TOOL SCREENSHOT.png
// Exit status: 0 passed, 1 failed, 77 skipped (no chromium or no puppeteer-core).
import { existsSync } from "node:fs";
import { check, ensureFolderOf, finish, launch, loadPuppeteer, openPage, startLive } from "./harness.mjs";

const [tool, screenshot] = process.argv.slice(2);
const puppeteer = await loadPuppeteer();

// The rig with its mount and seeing still, so the focuser alone changes the stars; best focus at 50000 steps, 0.02
// pixels of blur per step. 200 ms frames at 4 times real time: 20 a second, which a loaded machine keeps up with.
const { live, url } = await startLive(tool, [
  "--sim-rig", "--sim-seed", "5", "--sim-seeing", "0", "--sim-periodic-error", "0", "--sim-rig-set", "drift_ra=0",
  "--sim-rig-set", "drift_dec=0", "--sim-rig-set", "hot_pixels=0", "--sim-focus", "49700", "--sim-speed", "4",
  "--exposure", "200", "--roi", "704,528,640,480"]);

const browser = await launch(puppeteer);
await finish(browser, live, async () => {
  const { page, elsewhere, errors } = await openPage(browser, url);
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(url, { waitUntil: "load" });
  await page.waitForFunction(() => !document.getElementById("focuser").hidden);
  check((await page.$eval("#focus", (e) => e.value)) === "49700", "the focuser is shown at the position it stands");

  // The frames shown at a position: the page's own record of what it was sent.
  const framesAt = (position) => page.evaluate((p) => (window.korveluxLive.curve.get(p) || []).length, position);
  const waitFramesAt = async (position) => {
    try {
      await page.waitForFunction((p) => (window.korveluxLive.curve.get(p) || []).length >= 2, {}, position);
    } catch (e) {
      // What the page had, to tell a frame that never came from one that came unmeasured.
      const seen = await page.evaluate(() => {
        const s = window.korveluxLive;
        return { focuser: s.focuser, curve: [...s.curve.entries()], metrics: s.metrics && {
          sequence: s.metrics.sequence, focus_position: s.metrics.focus_position, hfr: s.metrics.hfr,
          stars: s.metrics.stars }, status: s.status };
      });
      throw new Error("no two measured frames at " + position + ": " + JSON.stringify(seen));
    }
  };
  await waitFramesAt(49700);
  const hfrShown = () => page.$eval("#m-hfr", (e) => Number(e.textContent));
  const farHfr = await hfrShown();

  // The page says where the focuser went once a frame taken there came.
  const moved = async (position) => {
    try {
      await page.waitForFunction((p) => document.getElementById("focus-message").textContent === "focuser at " + p +
                                        " steps", {}, position);
    } catch (e) {
      throw new Error("the page never said the focuser went to " + position + ": " +
                      (await page.$eval("#focus-message", (m) => m.textContent)));
    }
  };
  // A button pressed as the page's own click handler sees it, once the page has enabled it again: a mouse click at
  // the button's place can land beside it when the panel's lines change their length as the click goes out.
  const press = async (id) => {
    await page.waitForFunction((i) => !document.getElementById(i).disabled, {}, id);
    await page.$eval("#" + id, (b) => b.click());
  };
  // Six steps of 100 out, through best focus and past it.
  await page.select("#focus-step", "100");
  for (let position = 49800; position <= 50300; position += 100) {
    await press("focus-out");
    await moved(position);
    await waitFramesAt(position);
    if (position === 50000) check((await hfrShown()) < farHfr / 1.5, "the HFR shown falls at best focus: " +
                                  farHfr + " at 49700, " + (await hfrShown()) + " at 50000");
  }
  check((await page.$eval("#focus", (e) => e.value)) === "50300", "the position shown is where the focuser went");
  check((await framesAt(50300)) >= 2, "frames came at the last position");
  // One step in again.
  await press("focus-in");
  await moved(50200);
  check(true, "In moves the focuser back a step");

  const curve = await page.evaluate(() => {
    const s = window.korveluxLive;
    return { best: s.bestFocus, points: [...s.curve.keys()].length };
  });
  check(curve.points === 7, "the V-curve holds every position visited: " + curve.points);
  check(curve.best && Math.abs(curve.best.position - 50000) <= 100,
        "the V-curve's bottom is at best focus: " + JSON.stringify(curve.best));
  const drawn = await page.$eval("#focus-plot", (c) => {
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) ++n;
    return n;
  });
  check(drawn > 200, "the V-curve is drawn (" + drawn + " pixels)");

  // A position outside the travel is refused with its reason, and the focuser stays.
  await page.$eval("#focus", (e) => { e.value = "2000000"; });
  await press("focus-move");
  await page.waitForFunction(() => document.getElementById("focus-message").classList.contains("error"));
  const refusal = await page.$eval("#focus-message", (e) => e.textContent);
  check(/focus/.test(refusal), "a position beyond the travel says why: " + refusal);
  check((await page.$eval("#focus", (e) => e.value)) === "50200", "and the position shown is where it stays");

  ensureFolderOf(screenshot);
  await page.screenshot({ path: screenshot, fullPage: true });
  check(existsSync(screenshot), "screenshot kept: " + screenshot);
  check(elsewhere.length === 0, "nothing loaded from elsewhere " + JSON.stringify(elsewhere));
  // The refusal above is a 400 the browser logs; anything else is a fault.
  check(errors.filter((e) => !/status of 400/.test(e)).length === 0, "no script errors " + JSON.stringify(errors));
});
