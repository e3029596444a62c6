// The page side of the bridge (src/core/bridge_page.js) in Debian's chromium,
// injected into every frame the way an engine that runs document-start
// scripts in all frames does: where it installs itself, what its messages look
// like, and that page script replacing globals afterwards never sees the token.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { readFileSync, existsSync } from 'node:fs';
import { chromium } from 'playwright-core';

const source = readFileSync(new URL('../../src/core/bridge_page.js', import.meta.url), 'utf8');
const CHROMIUM = ['/usr/lib/chromium/chromium', '/usr/bin/chromium'].find((path) => existsSync(path));
const TOKEN = 'ab'.repeat(32);
const ENTRY = '__orbel_test';
const METHODS = ['Greet', 'CloseApp', 'SetWindowSize'];

let browser;
const servers = [];
const origins = [];

const pages = {
  '/top.html': `<!doctype html><body><script>window.sawBridgeFirst = typeof window.bridge;</script>
    <iframe id="same" src="/frame.html"></iframe><iframe id="other" src="OTHER/frame.html"></iframe></body>`,
  '/frame.html': '<!doctype html><body>frame</body>',
};

before(async () => {
  // Two ports of one host: one allowed, one not (an origin is scheme, host and port).
  for (let i = 0; i < 2; i++) {
    const server = http.createServer((req, res) => {
      const body = pages[new URL(req.url, 'http://x').pathname];
      res.writeHead(body ? 200 : 404, { 'Content-Type': 'text/html' });
      res.end((body || '').replace('OTHER', origins[1]));
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    servers.push(server);
    origins.push(`http://127.0.0.1:${server.address().port}`);
  }
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-gpu'] });
});

after(async () => {
  await browser?.close();
  for (const s of servers) s.close();
});

// The engine's channel for the test: what the bridge sends is kept where the
// test can read it and page script cannot change it.
const CHANNEL = `() => { const sent = []; Object.defineProperty(window, '__sent', { value: sent }); return (t) => { sent[sent.length] = t; }; }`;

async function open(path, origin = origins[0]) {
  const page = await browser.newPage();
  const config = { token: TOKEN, entry: ENTRY, origins: ['app://orbel', origins[0]], methods: METHODS };
  await page.addInitScript({ content: `(${source})(${JSON.stringify(config)}, ${CHANNEL});` });
  await page.goto(origin + path);
  return page;
}

test('only a top-level document of an allowed origin, port included, gets the bridge', async () => {
  const page = await open('/top.html');
  assert.equal(await page.evaluate(() => window.sawBridgeFirst), 'object', 'the bridge exists before the page script');
  assert.deepEqual(await page.evaluate(() => Object.keys(window.bridge.main.App)), METHODS);
  for (const [id, origin] of [['same', origins[0]], ['other', origins[1]]]) {
    const frame = page.frames().find((f) => f !== page.mainFrame() && f.url().startsWith(origin + '/'));
    assert.ok(frame, `frame ${id}: ${page.frames().map((f) => f.url())}`);
    assert.equal(await frame.evaluate(() => typeof window.bridge), 'undefined', `no bridge in the ${id}-origin frame`);
    assert.equal(await frame.evaluate(() => typeof window.__sent), 'undefined', `no channel opened in the ${id}-origin frame`);
  }
  await page.close();

  const otherPort = await open('/frame.html', origins[1]);
  assert.equal(await otherPort.evaluate(() => typeof window.bridge), 'undefined');
  assert.equal(await otherPort.evaluate(() => typeof window.__sent), 'undefined');
  await otherPort.close();
});

test('messages start with the token prefix and settle through the entry', async () => {
  const page = await open('/frame.html');
  const result = await page.evaluate(async ([entry]) => {
    const greet = window.bridge.main.App.Greet('Orbel', undefined, { a: [1, '"'] });
    const size = window.bridge.main.App.SetWindowSize(1, 2);
    window[entry]({ id: 1, ok: true, value: 'hello' });
    window[entry]({ id: 2, ok: false, error: 'main.App.SetWindowSize: no' });
    window.close();
    return {
      greet: await greet,
      size: await size.then(() => 'resolved', (e) => [e instanceof Error, e.message]),
      sent: [...window.__sent],
      entryWritable: (() => { try { window[entry] = null; } catch (e) { return e.name; } return typeof window[entry]; })(),
    };
  }, [ENTRY]);
  assert.equal(result.greet, 'hello');
  assert.deepEqual(result.size, [true, 'main.App.SetWindowSize: no']);
  const prefix = `{"token":"${TOKEN}",`;
  for (const text of result.sent) assert.ok(text.startsWith(prefix), text);
  assert.deepEqual(result.sent.map((t) => JSON.parse(t)), [
    { token: TOKEN, id: 1, method: 'Greet', args: ['Orbel', null, { a: [1, '"'] }] },
    { token: TOKEN, id: 2, method: 'SetWindowSize', args: [1, 2] },
    { token: TOKEN, command: 'close' },
  ]);
  assert.notEqual(result.entryWritable, null);
  await page.close();
});

test('page script that replaces globals after the start never sees the token', async () => {
  const page = await open('/frame.html');
  const seen = await page.evaluate(() => {
    const apply = Reflect.apply;
    const realStringify = JSON.stringify;
    const realPush = Array.prototype.push;
    const realSet = Map.prototype.set;
    const seen = [];
    // Whatever a hook is handed is written down as text.
    let looking = false;
    const look = (...what) => {
      if (looking) return;  // a hook reached from inside look itself
      looking = true;
      for (const w of what) {
        let text;
        try { text = apply(realStringify, JSON, [w]); } catch { text = undefined; }
        apply(realPush, seen, [text === undefined ? String(w) : text]);
      }
      looking = false;
    };
    JSON.stringify = function (...a) { look(this, ...a); return apply(realStringify, JSON, a); };
    Object.prototype.toJSON = function (key) { look(key, this); return this; };
    Array.prototype.toJSON = function (key) { look(key, this); return this; };
    String.prototype.toJSON = function (key) { look(key, String(this)); return String(this); };
    Map.prototype.set = function (k, v) { look(k, v); return apply(realSet, this, [k, v]); };
    Array.prototype.push = function (...a) { look(this, ...a); return apply(realPush, this, a); };
    Function.prototype.bind = function (...a) { look('bind', ...a); return this; };
    Function.prototype.call = function (...a) { look('call', ...a); };
    Function.prototype.apply = function (...a) { look('apply', ...a); };
    window.bridge.main.App.Greet({ nested: ['x'] });
    window.close();
    for (const proto of [Object.prototype, Array.prototype, String.prototype]) delete proto.toJSON;
    return { seen: apply(realStringify, JSON, [seen]), sent: [...window.__sent] };
  });
  assert.ok(!seen.seen.includes(TOKEN), `the page saw the token: ${seen.seen}`);
  assert.equal(seen.sent.length, 2);
  assert.ok(seen.sent.every((t) => t.startsWith(`{"token":"${TOKEN}",`)));
  await page.close();
});

test('one delivery may carry many results and events, handled in their order', async () => {
  const page = await open('/frame.html');
  const result = await page.evaluate(async ([entry]) => {
    const App = window.bridge.main.App;
    const order = [];
    window.bridge.events.on('ENTER_MINI_MODE_TRIGGERED', (mode) => order.push(`event ${mode}`));
    window.bridge.events.on('RESTORE_MAIN_WINDOW', () => { throw new Error('a listener that fails'); });
    const calls = [1, 2, 3].map((n) => App.Greet(String(n)).then((v) => order.push(`result ${v}`), (e) => order.push(`error ${e.message}`)));
    window[entry]([
      { id: 2, ok: true, value: 'two' },
      { event: 'ENTER_MINI_MODE_TRIGGERED', data: ['compact'] },
      null,                                       // malformed: skipped, the rest still counts
      { event: 'RESTORE_MAIN_WINDOW', data: [] },  // its listener throws: the rest still counts
      { id: 1, ok: false, error: 'main.App.Greet: no' },
      { id: 99, ok: true, value: 'nobody asked' },  // no such call (another document's): ignored
      { id: 3, ok: true, value: 'three' },
      { id: 3, ok: true, value: 'again' },          // settled already: ignored
    ]);
    await Promise.all(calls);
    return order;
  }, [ENTRY]);
  // Events run as they are met; promise reactions run after the delivery, in settle order.
  assert.deepEqual(result, ['event compact', 'result two', 'error main.App.Greet: no', 'result three']);
  await page.close();
});
