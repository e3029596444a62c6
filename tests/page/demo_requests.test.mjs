// What the demo server takes from whom: its control route only from tools on
// this machine, bodies only up to their limit, and no request, however
// malformed, ends it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { createDemoServer } from '../../demo/server.mjs';
import { launchBrowser } from './lib/launcher.mjs';

let server;
let port;
before(async () => {
  server = createDemoServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;
});
after(() => { server.closeAllConnections(); server.close(); });

// Sends `text` as it is on a connection of its own; resolves with the status
// of the first answer (0 when the connection ended without one) and its headers.
function raw(text) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    let answer = '';
    socket.on('data', (d) => { answer += d; });
    socket.on('error', () => {});
    socket.on('close', () => {
      const m = /^HTTP\/1\.1 (\d{3})/.exec(answer);
      resolve({ status: m ? Number(m[1]) : 0, head: answer.split('\r\n\r\n')[0].toLowerCase() });
    });
    socket.end(text);
  });
}

function request(method, path, headers = {}, body = '') {
  const lines = [`${method} ${path} HTTP/1.1`, `Host: 127.0.0.1:${port}`, 'Connection: close'];
  for (const [name, value] of Object.entries(headers)) if (value !== null) lines.push(`${name}: ${value}`);
  if (method === 'POST') lines.push(`Content-Length: ${Buffer.byteLength(body)}`);
  return `${lines.join('\r\n')}\r\n\r\n${body}`;
}

const state = async () => (await fetch(`http://127.0.0.1:${port}/__control`)).json();
const json = { 'Content-Type': 'application/json' };

test('the control route takes JSON from this machine\'s tools and refuses pages and other names', async () => {
  const slow = JSON.stringify({ mode: 'slow', delayMs: 1 });
  const cases = [
    // label, request -> status; whether it switched the mode
    ['a tool, JSON', request('POST', '/__control', json, slow), 200, true],
    ['JSON with a charset', request('POST', '/__control', { 'Content-Type': 'Application/JSON; charset=utf-8' }, slow), 200, true],
    ['the server\'s own origin', request('POST', '/__control', { ...json, Origin: `http://127.0.0.1:${port}` }, slow), 200, true],
    ['localhost as its own origin', request('POST', '/__control', { ...json, Origin: `http://localhost:${port}` }, slow), 200, true],
    // A form or a no-cors fetch from any page can send these without a preflight.
    ['text/plain', request('POST', '/__control', { 'Content-Type': 'text/plain' }, slow), 415, false],
    ['a form', request('POST', '/__control', { 'Content-Type': 'application/x-www-form-urlencoded' }, slow), 415, false],
    ['no content type', request('POST', '/__control', {}, slow), 415, false],
    ['a JSON-looking type', request('POST', '/__control', { 'Content-Type': 'application/jsonp' }, slow), 415, false],
    ['a foreign page', request('POST', '/__control', { ...json, Origin: 'https://stranger.example' }, slow), 403, false],
    ['another port of this machine', request('POST', '/__control', { ...json, Origin: `http://127.0.0.1:${port + 1}` }, slow), 403, false],
    ['the launcher page', request('POST', '/__control', { ...json, Origin: 'app://orbel' }, slow), 403, false],
    ['an opaque origin', request('POST', '/__control', { ...json, Origin: 'null' }, slow), 403, false],
    ['a preflight', request('OPTIONS', '/__control', { Origin: 'https://stranger.example', 'Access-Control-Request-Method': 'POST' }), 403, false],
    ['a preflight without origin', request('OPTIONS', '/__control'), 405, false],
    ['a foreign page reading', request('GET', '/__control', { Origin: 'https://stranger.example' }), 403, false],
    // A name that a page's site re-pointed at 127.0.0.1 still carries that name.
    ['a rebound name', request('POST', '/__control', json, slow).replace(`Host: 127.0.0.1:${port}`, `Host: stranger.example:${port}`), 403, false],
    ['a loopback name on another port', request('POST', '/__control', json, slow).replace(`Host: 127.0.0.1:${port}`, `Host: localhost:${port + 1}`), 403, false],
    ['not JSON', request('POST', '/__control', json, '{mode:'), 400, false],
    ['JSON but not an object', request('POST', '/__control', json, '["slow"]'), 400, false],
    ['an unknown mode', request('POST', '/__control', json, '{"mode":"sideways"}'), 400, false],
  ];
  for (const [label, text, status, switched] of cases) {
    await fetch(`http://127.0.0.1:${port}/__control`, { method: 'POST', headers: json, body: '{"mode":"online"}' });
    const answer = await raw(text);
    assert.equal(answer.status, status, label);
    // No answer of the control route may be read by a page.
    assert.ok(!answer.head.includes('access-control-allow-origin'), `${label}: CORS header`);
    assert.equal((await state()).mode, switched ? 'slow' : 'online', label);
  }
  await fetch(`http://127.0.0.1:${port}/__control`, { method: 'POST', headers: json, body: '{"mode":"online"}' });
});

test('a page in a real browser cannot steer the demo server', async () => {
  const browser = await launchBrowser();
  const page = await browser.newPage();
  // The attacker's page lives on a site of its own (another port here).
  const site = createServer((req, res) => { res.writeHead(200, { 'Content-Type': 'text/html' }); res.end('<p>elsewhere</p>'); });
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  try {
    await page.goto(`http://localhost:${site.address().port}/`);
    const outcomes = await page.evaluate(async (target) => {
      const tries = {
        noCors: () => fetch(target, { method: 'POST', mode: 'no-cors', body: '{"mode":"offline"}' }),
        json: () => fetch(target, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"mode":"offline"}' }),
        read: () => fetch(target).then((r) => r.text()),
      };
      const out = {};
      for (const [name, attempt] of Object.entries(tries)) {
        try { await attempt(); out[name] = 'went through'; } catch (e) { out[name] = e.name; }
      }
      return out;
    }, `http://127.0.0.1:${port}/__control`);
    // The opaque no-cors answer resolves, but changed nothing; the rest fail.
    assert.deepEqual(outcomes, { noCors: 'went through', json: 'TypeError', read: 'TypeError' });
    assert.equal((await state()).mode, 'online');
  } finally {
    await browser.close();
    site.close();
  }
});

test('a control body is cut at 64 KiB, never read past it', async () => {
  // Announced too large: refused before any of it is read.
  const announced = await raw(request('POST', '/__control', json, '').replace('Content-Length: 0', `Content-Length: ${96 * 1024 * 1024}`));
  assert.equal(announced.status, 413);
  // At the limit it is still taken.
  const padded = JSON.stringify({ mode: 'online', pad: 'x'.repeat(64 * 1024 - 30) });
  assert.ok(Buffer.byteLength(padded) <= 64 * 1024);
  assert.equal((await raw(request('POST', '/__control', json, padded))).status, 200);

  // Chunked, without end: the server answers 413 and closes while the sender
  // is still far from the 96 MiB it meant to send.
  const outcome = await new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    let sent = 0;
    let answer = '';
    const block = Buffer.alloc(64 * 1024, 'x');
    const chunk = Buffer.concat([Buffer.from(`${block.length.toString(16)}\r\n`), block, Buffer.from('\r\n')]);
    const pump = () => {
      while (!socket.destroyed && sent < 96 * 1024 * 1024) {
        sent += block.length;
        if (!socket.write(chunk)) return socket.once('drain', pump);
      }
    };
    socket.on('data', (d) => { answer += d; });
    socket.on('error', () => {});
    socket.on('close', () => resolve({ status: Number(/^HTTP\/1\.1 (\d{3})/.exec(answer)?.[1] ?? 0), sent }));
    socket.write(`POST /__control HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n`);
    pump();
  });
  assert.equal(outcome.status, 413);
  assert.ok(outcome.sent < 32 * 1024 * 1024, `the sender got ${outcome.sent} bytes out before the server closed`);
  assert.equal((await state()).mode, 'online');
});

test('a malformed request gets a 400 and the server keeps serving', async () => {
  const cases = [
    // request text -> status
    ['GET http://[/ HTTP/1.1\r\nHost: x\r\n\r\n', 400], // ended the process once
    ['GET http://[/__control HTTP/1.1\r\nHost: x\r\n\r\n', 400],
    ['POST http://[/__control HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}', 400],
    ['GET /orbel?native=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n', 400],
    ['\x00\x01\x02 nonsense\r\n\r\n', 400],
    ['GET /orbel HTTP/9.9\r\n\r\n', 400],
    ['GET /orbel HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n', 400],
  ];
  for (const [text, status] of cases) {
    assert.equal((await raw(text)).status, status, JSON.stringify(text));
    const after = await fetch(`http://127.0.0.1:${port}/orbel?native=1`);
    assert.equal(after.status, 200, `still serving after ${JSON.stringify(text)}`);
    await after.arrayBuffer();
  }
});
