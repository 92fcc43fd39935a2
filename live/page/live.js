// live.js: the live view's page: the latest image and its metrics as they come, a zoom, the HFR plot and the
// settings form. Served by the program itself; it loads nothing from anywhere else.
"use strict";

const $ = (id) => document.getElementById(id);
const HFR_POINTS = 300;
const ZOOM_SPAN = 48; // image pixels around the brightest star

const state = {
  metrics: null,
  image: null,         // the ImageBitmap drawn last
  imageSequence: 0,
  loading: false,
  wanted: 0,           // the newest sequence announced
  hfr: [],             // recent HFR values, null where none was measured
  box: null,           // a box drawn on the image, in image pixels
  drag: null,
};
// For scripts and tests: what the page has shown.
window.korveluxLive = state;

function setStatus(text, error) {
  const s = $("status");
  s.textContent = text;
  s.classList.toggle("error", !!error);
}

function formatNumber(value, digits) {
  return value === null || value === undefined ? "–" : Number(value).toFixed(digits);
}

function showMetrics(m) {
  $("m-hfr").textContent = formatNumber(m.hfr, 2);
  $("m-fwhm").textContent = formatNumber(m.fwhm, 2);
  $("m-stars").textContent = String(m.stars);
  $("m-peak").textContent = String(m.peak);
  $("m-saturated").textContent = formatNumber(m.saturated_percent, 2) + " %";
  $("m-fps").textContent = formatNumber(m.fps, 1);
  $("m-sequence").textContent = String(m.sequence);
  $("m-exposure").textContent = m.exposure_ms + " ms";
  drawHistogram(m.histogram);
  state.hfr.push(m.hfr);
  if (state.hfr.length > HFR_POINTS) state.hfr.shift();
  drawHfrPlot();
}

function drawHistogram(counts) {
  const c = $("histogram");
  const g = c.getContext("2d");
  g.clearRect(0, 0, c.width, c.height);
  // Log counts, so the sky's peak does not flatten the stars' tail.
  const logs = counts.map((n) => Math.log1p(n));
  const top = Math.max(1, ...logs);
  g.fillStyle = "#c9625a";
  const w = c.width / counts.length;
  logs.forEach((v, i) => {
    const h = (v / top) * c.height;
    g.fillRect(i * w, c.height - h, Math.max(1, w), h);
  });
}

function drawHfrPlot() {
  const c = $("hfr-plot");
  const g = c.getContext("2d");
  g.clearRect(0, 0, c.width, c.height);
  const values = state.hfr.filter((v) => v !== null && Number.isFinite(v));
  if (values.length === 0) {
    g.fillStyle = "#9a8a8a";
    g.fillText("no stars measured yet", 8, 18);
    return;
  }
  const lo = Math.min(...values), hi = Math.max(...values);
  const span = hi - lo || 1;
  const x = (i) => (i / (HFR_POINTS - 1)) * (c.width - 8) + 4;
  const y = (v) => c.height - 14 - ((v - lo) / span) * (c.height - 24);
  g.strokeStyle = "#ff6b5b";
  g.beginPath();
  let drawing = false;
  let best = null;
  state.hfr.forEach((v, i) => {
    if (v === null || !Number.isFinite(v)) { drawing = false; return; }
    if (drawing) g.lineTo(x(i), y(v)); else g.moveTo(x(i), y(v));
    drawing = true;
    if (best === null || v < best.v) best = { i, v };
  });
  g.stroke();
  g.fillStyle = "#e6d6d6";
  g.beginPath();
  g.arc(x(best.i), y(best.v), 3, 0, 2 * Math.PI);
  g.fill();
  g.fillText("best " + best.v.toFixed(2) + "  latest " + values[values.length - 1].toFixed(2), 6, c.height - 2);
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
    setStatus("image: " + e.message, true);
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
  drawZoom();
}

function drawZoom() {
  const c = $("zoom");
  const g = c.getContext("2d");
  g.fillStyle = "#000";
  g.fillRect(0, 0, c.width, c.height);
  const img = state.image;
  if (!img) return;
  let sx, sy, sw, sh, label;
  if (state.box) {
    ({ x: sx, y: sy, w: sw, h: sh } = state.box);
    label = "box " + sw + " × " + sh;
  } else if (state.metrics && state.metrics.brightest) {
    const b = state.metrics.brightest;
    sw = sh = Math.min(ZOOM_SPAN, img.width, img.height);
    sx = Math.round(b.x - sw / 2);
    sy = Math.round(b.y - sh / 2);
    label = "brightest star, HFR " + formatNumber(b.hfr, 2);
  } else {
    sw = sh = Math.min(ZOOM_SPAN * 2, img.width, img.height);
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
    // A tap clears the box; the zoom goes back to the brightest star.
    state.box = box.w >= 4 && box.h >= 4 ? box : null;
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
  $("exposure").value = s.exposure_ms;
  $("gain").value = s.gain[1];
  $("binning").value = String(s.binning);
  $("window").value = [s.window.x, s.window.y, s.window.width, s.window.height].join(",");
  $("colour").checked = s.colour;
}

function message(text, error) {
  const m = $("settings-message");
  m.textContent = text;
  m.classList.toggle("error", !!error);
}

async function sendSettings(change) {
  try {
    const answer = await fetch("/settings", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(change),
    });
    const body = await answer.json();
    if (!answer.ok) { message(body.error || "refused", true); return false; }
    fillForm(body);
    message("applied from the next frame");
    return true;
  } catch (e) {
    message("not sent: " + e.message, true);
    return false;
  }
}

function windowOfText(text) {
  const parts = text.split(",").map((p) => p.trim());
  if (parts.length !== 4 || parts.some((p) => !/^\d+$/.test(p))) return null;
  const [x, y, width, height] = parts.map(Number);
  return { x, y, width, height };
}

function setupForm() {
  $("settings").addEventListener("submit", (e) => {
    e.preventDefault();
    const window_ = windowOfText($("window").value);
    if (!window_) { message("the window is x,y,width,height in sensor pixels", true); return; }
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

// --- the feed ---

function connect() {
  const events = new EventSource("/events");
  events.onopen = () => setStatus("live");
  events.onmessage = (e) => {
    const m = JSON.parse(e.data);
    state.metrics = m;
    state.wanted = m.sequence;
    showMetrics(m);
    loadImage();
  };
  events.onerror = () => setStatus("connection lost; retrying…", true);
}

async function start() {
  setupSelection();
  setupForm();
  try {
    const answer = await fetch("/settings", { cache: "no-store" });
    if (answer.ok) fillForm(await answer.json());
  } catch (e) {
    message("settings not read: " + e.message, true);
  }
  connect();
}

start();
