// guide_view_page.h: the guiding page, one self-contained HTML file: it asks /status and /star once a second.
#pragma once

namespace korvelux::guider {

// Polls the guider once at load and then every second, and redraws the numbers, the graph and the
// star from two JSON answers. The graph gives each step 900 / 300 = 3 pixels with the newest at
// the right, so its 300 has to match KEPT_STEPS. Its range is the largest error shown, but at
// least 1, so a quiet run is not blown up. The star's pixels are stretched from darkest to
// brightest, with hi at least lo + 1 so that a flat image does not divide by zero. A failed poll
// changes the state text, and the next one tries again.
inline constexpr const char *GUIDE_VIEW_PAGE = R"PAGE(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>korvelux guiding</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
body { background: #111; color: #ddd; font: 14px sans-serif; margin: 1em; }
h1 { font-size: 18px; margin: 0 0 .5em; }
#top { display: flex; gap: 1.5em; align-items: flex-start; flex-wrap: wrap; }
canvas { background: #000; border: 1px solid #333; }
table { border-collapse: collapse; } td { padding: 2px 8px; }
.ra { color: #5af; } .dec { color: #f66; } #state { font-weight: bold; font-size: 16px; }
</style></head><body>
<h1>korvelux guiding</h1>
<div id="top">
  <div><canvas id="star" width="192" height="192"></canvas><div id="lock"></div></div>
  <div><div>State: <span id="state">?</span></div>
    <table>
      <tr><td></td><td class="ra">RA</td><td class="dec">Dec</td><td>total</td></tr>
      <tr><td>RMS px</td><td id="rra"></td><td id="rdec"></td><td id="rtot"></td></tr>
      <tr><td>RMS "</td><td id="ara"></td><td id="adec"></td><td id="atot"></td></tr>
      <tr><td>last</td><td id="cra"></td><td id="cdec"></td><td></td></tr>
    </table>
    <div>Units: <label><input type="radio" name="u" value="px" checked> pixels</label>
      <label><input type="radio" name="u" value="as"> arc-seconds</label></div>
  </div>
</div>
<canvas id="graph" width="900" height="300"></canvas>
<script>
'use strict';
const $ = id => document.getElementById(id);
const fmt = v => (v === null || v === undefined) ? '-' : v.toFixed(2);
function units() { return document.querySelector('input[name=u]:checked').value; }
function drawGraph(s) {
  const c = $('graph'), g = c.getContext('2d'), w = c.width, h = c.height;
  g.clearRect(0, 0, w, h);
  const k = (units() === 'as' && s.pixelScale) ? s.pixelScale : 1;
  const steps = s.steps;
  let range = 1;
  for (const p of steps) range = Math.max(range, Math.abs(p.ra * k), Math.abs(p.dec * k));
  g.strokeStyle = '#333'; g.beginPath(); g.moveTo(0, h / 2); g.lineTo(w, h / 2); g.stroke();
  g.fillStyle = '#888'; g.fillText('+' + range.toFixed(1) + (k === 1 ? ' px' : '"'), 4, 12);
  const x = i => w - (steps.length - i) * (w / 300);
  const y = v => h / 2 - v * k / range * (h / 2 - 4);
  for (const [key, colour] of [['ra', '#55aaff'], ['dec', '#ff6666']]) {
    g.strokeStyle = colour; g.beginPath();
    steps.forEach((p, i) => i ? g.lineTo(x(i), y(p[key])) : g.moveTo(x(i), y(p[key])));
    g.stroke();
    // Corrections as bars, scaled to the largest pulse shown.
    g.fillStyle = colour + '66';
    const most = Math.max(1, ...steps.map(p => Math.max(p.raMs, p.decMs)));
    steps.forEach((p, i) => {
      const ms = key === 'ra' ? p.raMs : p.decMs;
      const sign = (key === 'ra' ? p.raDir === 'West' : p.decDir === 'North') ? -1 : 1;
      g.fillRect(x(i) + (key === 'ra' ? 0 : 1.5), h / 2, 1.5, sign * ms / most * h / 4);
    });
  }
}
function drawStar(img) {
  const c = $('star'), g = c.getContext('2d');
  g.fillStyle = '#000'; g.fillRect(0, 0, c.width, c.height);
  if (!img) return;
  const lo = Math.min(...img.pixels), hi = Math.max(lo + 1, ...img.pixels);
  const data = g.createImageData(img.width, img.height);
  img.pixels.forEach((v, i) => {
    const t = Math.round(255 * Math.sqrt((v - lo) / (hi - lo)));
    data.data.set([t, t, t, 255], i * 4);
  });
  const off = new OffscreenCanvas(img.width, img.height);
  off.getContext('2d').putImageData(data, 0, 0);
  g.imageSmoothingEnabled = false;
  const z = c.width / img.width;
  g.drawImage(off, 0, 0, c.width, c.height);
  g.strokeStyle = '#0f0'; g.beginPath();
  g.arc((img.star[0] + 0.5) * z, (img.star[1] + 0.5) * z, 8 * z / 4, 0, 2 * Math.PI); g.stroke();
}
async function tick() {
  try {
    const s = await (await fetch('/status', {cache: 'no-store'})).json();
    $('state').textContent = s.state;
    $('lock').textContent = s.lock ? 'lock ' + s.lock.map(v => v.toFixed(2)).join(', ') : 'no star';
    const r = s.rms, k = s.pixelScale;
    $('rra').textContent = r ? fmt(r.ra) : '-'; $('rdec').textContent = r ? fmt(r.dec) : '-';
    $('rtot').textContent = r ? fmt(r.total) : '-';
    $('ara').textContent = r && k ? fmt(r.ra * k) : '-'; $('adec').textContent = r && k ? fmt(r.dec * k) : '-';
    $('atot').textContent = r && k ? fmt(r.total * k) : '-';
    const last = s.steps[s.steps.length - 1];
    $('cra').textContent = last ? (last.raMs ? last.raDir + ' ' + last.raMs + ' ms' : 'none') : '-';
    $('cdec').textContent = last ? (last.decMs ? last.decDir + ' ' + last.decMs + ' ms' : 'none') : '-';
    drawGraph(s);
    drawStar(await (await fetch('/star', {cache: 'no-store'})).json());
  } catch (e) {
    $('state').textContent = 'no answer from the guider';
  }
}
tick();
setInterval(tick, 1000);
</script></body></html>
)PAGE";

} // namespace korvelux::guider
