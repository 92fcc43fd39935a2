// harness.mjs: what the browser tests share: `korvelux live` started on loopback with its URL read from the first
// line, Debian's chromium launched headless through puppeteer-core, and checks that are counted and reported.
// A test exits 0 passed, 1 failed, 77 skipped (no chromium or no puppeteer-core).
import { spawn } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { dirname } from "node:path";
import { createInterface } from "node:readline";

const CHROMIUM = "/usr/bin/chromium";
export const LIMIT_MS = 60000;

export async function loadPuppeteer() {
  let puppeteer;
  try {
    puppeteer = (await import("puppeteer-core")).default;
  } catch {
    console.log("skipped: puppeteer-core is not installed (scripts/install-deps installs it)");
    process.exit(77);
  }
  if (!existsSync(CHROMIUM)) {
    console.log("skipped: no " + CHROMIUM + " (scripts/install-deps installs chromium)");
    process.exit(77);
  }
  return puppeteer;
}

export const failures = [];
export function check(condition, what) {
  console.log((condition ? "ok   " : "FAIL ") + what);
  if (!condition) failures.push(what);
}

// Starts `korvelux live` with these arguments; resolves to { live, url } once the URL is printed.
export async function startLive(tool, args) {
  const live = spawn(tool, ["live", "--simulate", "--port", "0", ...args], { stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: live.stdout });
    lines.once("line", resolve);
    live.once("exit", (code) => reject(new Error("korvelux live ended early: " + code)));
    setTimeout(() => reject(new Error("no URL within the limit")), LIMIT_MS);
  });
  return { live, url };
}

export async function launch(puppeteer) {
  return puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    // Root in a container has no user namespace for chromium's sandbox.
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
}

// A page that records requests to anywhere else and script errors; ignored: console errors matching ignore.
export async function openPage(browser, url, ignore) {
  const page = await browser.newPage();
  const elsewhere = [];
  const errors = [];
  page.on("request", (r) => { if (!r.url().startsWith(url) && !r.url().startsWith("blob:")) elsewhere.push(r.url()); });
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("console", (m) => { if (m.type() === "error" && !(ignore && ignore.test(m.text()))) errors.push(m.text()); });
  page.setDefaultTimeout(LIMIT_MS);
  return { page, elsewhere, errors };
}

export function ensureFolderOf(path) {
  mkdirSync(dirname(path), { recursive: true });
}

// Runs body, then closes the browser and ends korvelux live; exits with the outcome.
export async function finish(browser, live, body) {
  let status = 0;
  try {
    await body();
  } catch (e) {
    console.log("FAIL " + e.stack);
    status = 1;
  } finally {
    await browser.close();
    live.kill("SIGINT");
    await new Promise((resolve) => live.once("exit", resolve));
  }
  if (failures.length) status = 1;
  console.log(status === 0 ? "browser test passed" : "browser test failed: " + failures.join("; "));
  process.exit(status);
}
