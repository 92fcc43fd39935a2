// live.js: the live view's page: the latest image and its metrics as they come, what the camera is doing and how old
// the image is, a zoom on the target star, the HFR by frame, the settings form, the focuser with its V-curve (the
// simulated rig's, where there is one) and the page's controls. Served by the program itself; it loads nothing from
// anywhere else.
"use strict";

const $ = (id) => document.getElementById(id);
const HFR_POINTS = 300;
const SMOOTHING = 2;          // frames either side in the smoothed HFR curve
const SILENCE_MS = 10000;     // no word from a camera that should be taking frames: said so
const RETRY_MS = 2000;        // after the connection to the server is lost
const NIGHT_KEY = "korvelux-live-night";
const CURVE_FRAMES = 5;       // frames averaged at each focuser position

const state = {
  metrics: null,
  status: null,        // the camera's status, as the server last said
  statusAt: 0,         // performance.now() when it came
  frameAt: null,       // performance.now() when the image shown was taken, as far as the page knows
  heardAt: 0,          // the last event of any kind
  connection: "connecting", // "connected", "lost", "refused"
  refusal: "",
  image: null,         // the ImageBitmap drawn last
  imageSequence: 0,
  loading: false,
  wanted: 0,           // the newest sequence announced
  hfr: [],             // {sequence, hfr} of recent frames, hfr null where none was measured
  focuser: false,      // the camera has a focuser the page moves
  focusing: false,     // a move is on its way
  curve: new Map(),    // focuser position -> HFRs measured there, for the V-curve
  box: null,           // a box drawn on the image, in image pixels
  drag: null,
  night: false,
};
// For scripts and tests: what the page has shown.
window.korveluxLive = state;

function formatNumber(value, digits) {
  return value === null || value === undefined ? "–" : Number(value).toFixed(digits);
}

function seconds(ms) {
  return (ms / 1000).toFixed(ms < 10000 ? 1 : 0) + " s";
}

// --- what the camera is doing, and how old the image is ---

// The status line: the camera's state in words, never "live" over an image that is not coming any more.
function describe(now) {
  if (state.connection === "refused") return { text: state.refusal, kind: "error", live: false };
  if (state.connection === "lost") return { text: "no connection to korvelux; trying again", kind: "error", live: false };
  const s = state.status;
  if (!s) return { text: "connecting…", kind: "waiting", live: false };
  const silent = now - state.heardAt > SILENCE_MS;
  switch (s.state) {
    case "running":
    case "reading":
    case "exposing": {
      if (silent) return { text: "no word from the camera for " + seconds(now - state.heardAt), kind: "error", live: false };
      if (s.state === "reading") return { text: "live: reading the frame", kind: "", live: true };
      if (s.state === "running") return { text: "live", kind: "", live: true };
      const left = Math.max(0, s.left_ms - (now - state.statusAt));
      // A short exposure is simply live; a long one says it runs and how long it still takes.
      if (s.exposure_ms < 1000) return { text: "live", kind: "", live: true };
      return { text: "exposing " + seconds(s.exposure_ms) + ": " + seconds(left) + " left", kind: "", live: true,
               progress: 1 - left / s.exposure_ms };
    }
    case "reconnecting":
      return { text: "camera lost: waiting for it to come back" + (s.attempt ? " (attempt " + s.attempt + ")" : "") +
                     (s.message ? ": " + s.message : ""), kind: "waiting", live: false };
    case "paused":
      return { text: "stopped: press Loop to take frames again", kind: "waiting", live: false };
    case "stopped":
      return { text: "stopped" + (s.message ? ": " + s.message : "") + "; press Loop to try again", kind: "error",
               live: false };
  }
  return { text: s.state, kind: "", live: false };
}

function showState() {
  const now = performance.now();
  const d = describe(now);
  const status = $("status");
  status.textContent = d.text;
  status.classList.toggle("error", d.kind === "error");
  status.classList.toggle("waiting", d.kind === "waiting");
  document.body.dataset.state = state.status ? state.status.state : "none";
  document.body.dataset.live = d.live ? "yes" : "no";
  const age = state.frameAt === null ? null : now - state.frameAt;
  $("age").textContent = age === null ? "" : "image " + seconds(age) + " old";
  // The image is marked live only while frames come; an image the camera no longer renews says how old it is.
  const box = document.querySelector(".image-box");
  const badge = $("image-badge");
  box.classList.toggle("stale", !d.live);
  badge.hidden = !state.image;
  badge.textContent = d.live ? "live" : "not live" + (age === null ? "" : ": " + seconds(age) + " old");
  const progress = $("progress");
  progress.hidden = d.progress === undefined;
  if (d.progress !== undefined) $("progress-bar").style.width = (100 * Math.min(1, d.progress)).toFixed(1) + "%";
  const running = !state.status || !["paused", "stopped"].includes(state.status.state);
  $("run").textContent = running ? "Stop" : "Loop";
  $("run").dataset.running = running ? "yes" : "no";
}

function onStatus(s) {
  state.status = s;
  state.statusAt = performance.now();
  if (s.frame_age_ms !== null && s.frame_sequence === state.imageSequence)
    state.frameAt = state.statusAt - s.frame_age_ms;
  showState();
}

// --- metrics, the image and the zoom ---

function frameRateText(fps) {
  if (!fps) return "–";
  // Below a frame a second the time between frames says more.
  return fps >= 1 ? fps.toFixed(1) + " /s" : "every " + seconds(1000 / fps);
}

function showMetrics(m) {
  const t = m.target;
  $("m-hfr").textContent = formatNumber(m.hfr, 2);
  $("m-fwhm").textContent = formatNumber(m.fwhm, 2);
  $("m-stars").textContent = String(m.stars);
  $("m-peak").textContent = String(m.peak);
  $("m-saturated").textContent = formatNumber(m.saturated_percent, 2) + " %";
  $("m-fps").textContent = frameRateText(m.fps);
  $("m-sequence").textContent = String(m.sequence);
  $("m-exposure").textContent = m.exposure_ms + " ms";
  $("target-warning").textContent = t && t.warning ? t.warning : "";
  $("release").disabled = !(t && t.locked);
  drawHistogram(m.histogram);
  state.hfr.push({ sequence: m.sequence, hfr: t && t.found ? t.hfr : null });
  if (state.hfr.length > HFR_POINTS) state.hfr.shift();
  drawHfrPlot();
  // The V-curve takes the target's HFR where it was measured, else the frame's.
  const hfr = t && t.found ? t.hfr : m.hfr;
  if (state.focuser && Number.isFinite(m.focus_position) && Number.isFinite(hfr)) {
    const at = state.curve.get(m.focus_position) || [];
    at.push(hfr);
    if (at.length > CURVE_FRAMES) at.shift();
    state.curve.set(m.focus_position, at);
    drawFocusPlot();
  }
}

// HFR by focuser position, each position's frames averaged: a V whose bottom is best focus.
function drawFocusPlot() {
  const points = [...state.curve.entries()]
    .map(([position, hfrs]) => ({ at: position, hfr: hfrs.reduce((a, b) => a + b, 0) / hfrs.length }))
    .sort((a, b) => a.at - b.at);
  const best = drawHfrChart($("focus-plot"), points, points, "move the focuser to draw the V-curve", 4,
                            (b) => "best " + b.hfr.toFixed(2) + " at " + b.at + " steps");
  state.bestFocus = best && { position: best.at, hfr: best.hfr };
}

// A plot of HFR against frame number or focuser position: points {at, hfr} as dots of this size, the curve (points
// of the same form) through them and its lowest point marked and labelled by label(lowest). Returns the lowest
// point of the curve, or null when there are no points.
function drawHfrChart(c, points, curve, emptyText, dot, label) {
  const g = c.getContext("2d");
  g.clearRect(0, 0, c.width, c.height);
  g.font = "11px system-ui, sans-serif";
  if (points.length === 0) {
    g.fillStyle = cssColour("--dim");
    g.fillText(emptyText, 8, 18);
    return null;
  }
  const first = points[0].at, last = points[points.length - 1].at;
  const spanX = Math.max(1, last - first);
  const lo = Math.min(...points.map((p) => p.hfr)), hi = Math.max(...points.map((p) => p.hfr));
  const spanY = hi - lo || 1;
  const left = 30, right = 8, top = 8, bottom = 28;
  const x = (s) => left + ((s - first) / spanX) * (c.width - left - right);
  const y = (v) => c.height - bottom - ((v - lo) / spanY) * (c.height - top - bottom);
  // Axes: HFR on the left, frame numbers or positions below.
  g.fillStyle = cssColour("--dim");
  g.fillText(hi.toFixed(1), 2, top + 8);
  g.fillText(lo.toFixed(1), 2, c.height - bottom);
  g.fillText(String(first), left, c.height - 16);
  const lastText = String(last);
  g.fillText(lastText, c.width - right - g.measureText(lastText).width, c.height - 16);
  g.fillStyle = cssColour("--plot-dots");
  for (const p of points) g.fillRect(x(p.at) - dot / 2, y(p.hfr) - dot / 2, dot, dot);
  g.strokeStyle = cssColour("--plot-line");
  g.lineWidth = 1.5;
  g.beginPath();
  curve.forEach((p, i) => (i === 0 ? g.moveTo(x(p.at), y(p.hfr)) : g.lineTo(x(p.at), y(p.hfr))));
  g.stroke();
  const best = curve.reduce((a, b) => (b.hfr < a.hfr ? b : a));
  g.fillStyle = cssColour("--plot-best");
  g.beginPath();
  g.arc(x(best.at), y(best.hfr), 4, 0, 2 * Math.PI);
  g.fill();
  g.fillText(label(best), left, c.height - 3);
  return best;
}

function drawHistogram(counts) {
  const c = $("histogram");
  const g = c.getContext("2d");
  g.clearRect(0, 0, c.width, c.height);
  // Log counts, so the sky's peak does not flatten the stars' tail.
  const logs = counts.map((n) => Math.log1p(n));
  const top = Math.max(1, ...logs);
  g.fillStyle = cssColour("--plot-line");
  const w = c.width / counts.length;
  logs.forEach((v, i) => {
    const h = (v / top) * c.height;
    g.fillRect(i * w, c.height - h, Math.max(1, w), h);
  });
}

function cssColour(name) {
  return getComputedStyle(document.body).getPropertyValue(name).trim();
}

// A centred moving average over the measured points, so one frame's seeing does not hide the trend.
function smoothed(points) {
  return points.map((p, i) => {
    const near = points.slice(Math.max(0, i - SMOOTHING), i + SMOOTHING + 1);
    return { at: p.at, hfr: near.reduce((sum, q) => sum + q.hfr, 0) / near.length };
  });
}

function drawHfrPlot() {
  const points = state.hfr
    .filter((p) => p.hfr !== null && Number.isFinite(p.hfr))
    .map((p) => ({ at: p.sequence, hfr: p.hfr }));
  const latest = points.length ? points[points.length - 1].hfr : 0;
  const best = drawHfrChart($("hfr-plot"), points, smoothed(points), "no target star measured yet", 2,
                            (b) => "best " + b.hfr.toFixed(2) + " at frame " + b.at + "   latest " + latest.toFixed(2));
  state.best = best && { sequence: best.at, hfr: best.hfr };
}

async function loadImage() {
  if (state.loading) return;
  state.loading = true;
  try {
    while (state.wanted > state.imageSequence) {
      const answer = await fetch("/frame.jpg", { cache: "no-store" });
      if (!answer.ok) break;
      const sequence = Number(answer.headers.get("X-Frame-Sequence")) || state.wanted;
      if (sequence <= state.imageSequence) break; // nothing newer yet
      const bitmap = await createImageBitmap(await answer.blob());
      if (state.image) state.image.close();
      state.image = bitmap;
      state.imageSequence = sequence;
      drawImage();
    }
  } catch (e) {
    setMessage("image: " + e.message, true);
  } finally {
    state.loading = false;
  }
}

function drawImage() {
  const c = $("image");
  const img = state.image;
  if (c.width !== img.width || c.height !== img.height) {
    c.width = img.width;
    c.height = img.height;
  }
  c.getContext("2d").drawImage(img, 0, 0);
  c.dataset.sequence = String(state.imageSequence);
  drawSelection();
  drawTargetMark();
  drawZoom();
  showState();
}

// The target's place, from the metrics of the image shown.
function shownTarget() {
  const m = state.metrics;
  return m && m.sequence === state.imageSequence && m.target ? m.target : null;
}

function drawTargetMark() {
  const mark = $("target-mark");
  const c = $("image");
  const t = shownTarget();
  if (!t || !c.width) { mark.hidden = true; return; }
  const k = c.getBoundingClientRect().width / c.width;
  const r = Math.max(6, (t.span / 3) * k);
  mark.hidden = false;
  mark.classList.toggle("locked", t.locked);
  mark.style.left = t.x * k - r + "px";
  mark.style.top = t.y * k - r + "px";
  mark.style.width = mark.style.height = 2 * r + "px";
}

function drawZoom() {
  const c = $("zoom");
  const g = c.getContext("2d");
  g.fillStyle = "#000";
  g.fillRect(0, 0, c.width, c.height);
  const img = state.image;
  if (!img) return;
  let sx, sy, sw, sh, label;
  const t = shownTarget();
  if (state.box) {
    ({ x: sx, y: sy, w: sw, h: sh } = state.box);
    label = "box " + sw + " × " + sh;
  } else if (t) {
    // The span holds the whole star, a disc far out of focus too.
    sw = sh = Math.min(t.span, img.width, img.height);
    sx = Math.round(t.x - sw / 2);
    sy = Math.round(t.y - sh / 2);
    const what = t.locked ? "locked star" : "brightest star";
    label = what + (t.found ? ", HFR " + formatNumber(t.hfr, 2) : t.saturated ? ", saturated" : "");
  } else {
    sw = sh = Math.min(96, img.width, img.height);
    sx = Math.round((img.width - sw) / 2);
    sy = Math.round((img.height - sh) / 2);
    label = "centre (no star found)";
  }
  sx = Math.max(0, Math.min(sx, img.width - sw));
  sy = Math.max(0, Math.min(sy, img.height - sh));
  g.imageSmoothingEnabled = false;
  const scale = Math.min(c.width / sw, c.height / sh);
  g.drawImage(img, sx, sy, sw, sh, (c.width - sw * scale) / 2, (c.height - sh * scale) / 2, sw * scale, sh * scale);
  $("zoom-label").textContent = label;
}

// --- a box drawn on the image, with a mouse or a finger ---

function imagePoint(event) {
  const c = $("image");
  const r = c.getBoundingClientRect();
  return {
    x: Math.max(0, Math.min(c.width, ((event.clientX - r.left) / r.width) * c.width)),
    y: Math.max(0, Math.min(c.height, ((event.clientY - r.top) / r.height) * c.height)),
  };
}

function drawSelection() {
  const el = $("selection");
  const c = $("image");
  const box = state.drag ? boxOf(state.drag.from, state.drag.to) : state.box;
  if (!box || !c.width) { el.hidden = true; return; }
  const k = c.getBoundingClientRect().width / c.width;
  el.hidden = false;
  el.style.left = box.x * k + "px";
  el.style.top = box.y * k + "px";
  el.style.width = box.w * k + "px";
  el.style.height = box.h * k + "px";
}

function boxOf(a, b) {
  return {
    x: Math.round(Math.min(a.x, b.x)), y: Math.round(Math.min(a.y, b.y)),
    w: Math.round(Math.abs(a.x - b.x)), h: Math.round(Math.abs(a.y - b.y)),
  };
}

function setupSelection() {
  const c = $("image");
  c.addEventListener("pointerdown", (e) => {
    if (!state.image) return;
    c.setPointerCapture(e.pointerId);
    const p = imagePoint(e);
    state.drag = { from: p, to: p };
  });
  c.addEventListener("pointermove", (e) => {
    if (!state.drag) return;
    state.drag.to = imagePoint(e);
    drawSelection();
  });
  const finish = (e) => {
    if (!state.drag) return;
    state.drag.to = imagePoint(e);
    const box = boxOf(state.drag.from, state.drag.to);
    state.drag = null;
    // A tap picks the star there (and clears a box); a drag draws a box.
    const tapped = box.w < 4 && box.h < 4;
    state.box = tapped ? null : box;
    if (tapped) pickStar(box);
    $("use-box").disabled = !state.box;
    drawSelection();
    drawZoom();
  };
  c.addEventListener("pointerup", finish);
  c.addEventListener("pointercancel", () => { state.drag = null; drawSelection(); });
  window.addEventListener("resize", drawSelection);
}


// --- settings ---

function fillForm(s) {
  // The focuser is shown only where the server has one to move.
  state.focuser = Number.isFinite(s.focus_position);
  $("focuser").hidden = !state.focuser;
  if (state.focuser) $("focus").value = s.focus_position;
  $("exposure").value = s.exposure_ms;
  $("gain").value = s.gain[1];
  $("binning").value = String(s.binning);
  $("window").value = [s.window.x, s.window.y, s.window.width, s.window.height].join(",");
  $("colour").checked = s.colour;
}

// In the line under the settings form, or under the focuser's controls for a move.
function setMessage(text, error, where = "settings-message") {
  const m = $(where);
  m.textContent = text;
  m.classList.toggle("error", !!error);
}

// Sends a change to the server; the answer's body as JSON, or null after saying why it failed.
async function post(path, change) {
  try {
    const answer = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(change),
    });
    const body = await answer.json().catch(() => ({}));
    return { status: answer.status, ok: answer.ok, body };
  } catch (e) {
    return { status: 0, ok: false, body: { error: "not sent: " + e.message } };
  }
}

// The server answers once the camera exposes with the change (200), keeps it while stopped (202), or says why it
// did not take it; then the settings are as before and the form shows them.
async function sendSettings(change, where = "settings-message") {
  setMessage("applying…", false, where);
  const r = await post("/settings", change);
  if (!r.ok) {
    setMessage("not applied: " + (r.body.error || "refused (" + r.status + ")"), true, where);
    if (r.body.settings) fillForm(r.body.settings);
    return false;
  }
  fillForm(r.body);
  setMessage(r.status === 202 ? "kept: the frames take it when the loop runs again" : "applied: a frame with it came",
             false, where);
  return true;
}

function windowOfText(text) {
  const parts = text.split(",").map((p) => p.trim());
  if (parts.length !== 4 || parts.some((p) => !/^\d+$/.test(p))) return null;
  const [x, y, width, height] = parts.map(Number);
  return { x, y, width, height };
}

// From image pixels of the frame shown to unbinned sensor pixels.
function sensorPoint(m, x, y) {
  const k = m.binning;
  return { x: k * (Math.floor(m.window.x / k) + x) + (k - 1) / 2, y: k * (Math.floor(m.window.y / k) + y) + (k - 1) / 2 };
}

async function pickStar(box) {
  const m = state.metrics;
  if (!m) return;
  const p = sensorPoint(m, box.x + box.w / 2, box.y + box.h / 2);
  const r = await post("/target", { x: p.x, y: p.y });
  if (!r.ok) setMessage("star not picked: " + (r.body.error || r.status), true);
}

function setupForm() {
  $("settings").addEventListener("submit", (e) => {
    e.preventDefault();
    const window_ = windowOfText($("window").value);
    if (!window_) { setMessage("the window is x,y,width,height in sensor pixels", true); return; }
    sendSettings({
      exposure_ms: Number($("exposure").value),
      gain: Number($("gain").value),
      binning: Number($("binning").value),
      window: window_,
      colour: $("colour").checked,
    });
  });
  $("full-frame").addEventListener("click", () => {
    const m = state.metrics;
    const sensor = m ? m.sensor : { width: 2048, height: 1536 };
    state.box = null;
    $("use-box").disabled = true;
    sendSettings({ window: { x: 0, y: 0, width: sensor.width, height: sensor.height } });
  });
  $("use-box").addEventListener("click", async () => {
    const m = state.metrics;
    const b = state.box;
    if (!m || !b) return;
    // From image pixels to unbinned sensor pixels of the frame's own window.
    const k = m.binning;
    const w = {
      x: m.window.x + b.x * k, y: m.window.y + b.y * k,
      width: Math.max(2 * k, b.w * k), height: Math.max(3 * k, b.h * k),
    };
    w.width = Math.min(w.width, m.sensor.width - w.x);
    w.height = Math.min(w.height, m.sensor.height - w.y);
    if (await sendSettings({ window: w })) {
      state.box = null;
      $("use-box").disabled = true;
      drawSelection();
    }
  });
  $("clear-plot").addEventListener("click", () => { state.hfr = []; drawHfrPlot(); });
}

// One move at a time: each is answered once a frame taken at the new position came, so the next frames show it.
async function moveFocuser(position) {
  if (state.focusing) return;
  if (!Number.isInteger(position) || position < 0) {
    setMessage("the focuser's position is a whole number of steps from 0", true, "focus-message");
    return;
  }
  state.focusing = true;
  for (const id of ["focus-in", "focus-move", "focus-out"]) $(id).disabled = true;
  try {
    if (await sendSettings({ focus_position: position }, "focus-message"))
      setMessage("focuser at " + $("focus").value + " steps", false, "focus-message");
  } finally {
    state.focusing = false;
    for (const id of ["focus-in", "focus-move", "focus-out"]) $(id).disabled = false;
  }
}

function setupFocuser() {
  const step = (sign) => {
    const now = Number($("focus").value);
    moveFocuser(Math.max(0, now + sign * Number($("focus-step").value)));
  };
  $("focuser").addEventListener("submit", (e) => {
    e.preventDefault();
    const text = $("focus").value.trim();
    moveFocuser(/^\d+$/.test(text) ? Number(text) : NaN);
  });
  $("focus-in").addEventListener("click", () => step(-1));
  $("focus-out").addEventListener("click", () => step(1));
  $("clear-curve").addEventListener("click", () => { state.curve.clear(); drawFocusPlot(); });
}

// --- the page's own controls ---

function setNight(on) {
  state.night = on;
  document.body.classList.toggle("night", on);
  $("night").setAttribute("aria-pressed", on ? "true" : "false");
  try { localStorage.setItem(NIGHT_KEY, on ? "1" : "0"); } catch (e) { /* private mode: kept for this visit */ }
  drawHfrPlot();
  if (state.focuser) drawFocusPlot();
}

function setupControls() {
  let night = false;
  try { night = localStorage.getItem(NIGHT_KEY) === "1"; } catch (e) { /* no storage */ }
  setNight(night);
  $("night").addEventListener("click", () => setNight(!state.night));
  $("run").addEventListener("click", async () => {
    const running = $("run").dataset.running !== "yes";
    const r = await post("/running", { running });
    if (!r.ok) setMessage((running ? "not started: " : "not stopped: ") + (r.body.error || r.status), true);
  });
  $("release").addEventListener("click", async () => {
    const r = await post("/target", { locked: false });
    if (r.ok) $("release").disabled = true;
  });
}

// --- the feed: frames' metrics and the camera's status, as Server-Sent Events read over fetch, so a refusal's
// reason (the cap on viewers) can be read and shown ---

function onEvent(type, data) {
  state.heardAt = performance.now();
  if (type === "status") { onStatus(JSON.parse(data)); return; }
  const m = JSON.parse(data);
  state.metrics = m;
  state.wanted = m.sequence;
  state.frameAt = performance.now();
  showMetrics(m);
  loadImage();
}

async function readEvents() {
  const answer = await fetch("/events", { cache: "no-store" });
  if (!answer.ok) {
    const reason = (await answer.text()).trim();
    const error = new Error(reason || "refused (" + answer.status + ")");
    error.refused = answer.status === 503;
    throw error;
  }
  state.connection = "connected";
  state.heardAt = performance.now();
  showState();
  const reader = answer.body.pipeThrough(new TextDecoderStream()).getReader();
  let text = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    text += value;
    let end;
    while ((end = text.indexOf("\n\n")) >= 0) {
      const lines = text.slice(0, end).split("\n");
      text = text.slice(end + 2);
      let type = "message", data = "";
      for (const line of lines) {
        if (line.startsWith("event: ")) type = line.slice(7);
        else if (line.startsWith("data: ")) data += line.slice(6);
      }
      if (data) onEvent(type, data);
    }
  }
}

async function connect() {
  for (;;) {
    let wait = RETRY_MS;
    try {
      await readEvents();
      state.connection = "lost";
    } catch (e) {
      if (e.refused) {
        state.connection = "refused";
        state.refusal = "not shown here: " + e.message;
        wait = 5000;
      } else {
        state.connection = "lost";
      }
    }
    showState();
    await new Promise((r) => setTimeout(r, wait));
  }
}

async function start() {
  setupControls();
  setupSelection();
  setupForm();
  setupFocuser();
  setInterval(showState, 250);
  try {
    const answer = await fetch("/settings", { cache: "no-store" });
    if (answer.ok) fillForm(await answer.json());
  } catch (e) {
    setMessage("settings not read: " + e.message, true);
  }
  connect();
}

start();
