// The driver channel: the driver page polls GET /next for a script, runs it
// and POSTs /result; it reports its start on /hello and the shell's events on
// /event. Everything is CORS-open: the page's origin is the shell's own.
import http from 'node:http';

export const DriverPort = 47811;
const ForeignHost = '127.0.0.2';

export async function startDriverServer({ slowLoadMs = 0, pages = {} } = {}) {
  const t0 = Date.now();
  const trace = [];
  const note = (what) => trace.push(`${Date.now() - t0}ms ${what}`);
  const state = { trace, hello: null, events: [], reports: [], served: [], queue: [], waiting: [], results: new Map(), nextId: 1 };
  const send = (res, status, body, type = 'application/json') => {
    res.writeHead(status, { 'Content-Type': type, 'Access-Control-Allow-Origin': '*', 'Cache-Control': 'no-store' });
    res.end(body);
  };
  const flush = () => {
    while (state.queue.length && state.waiting.length) {
      const res = state.waiting.shift();
      const command = state.queue.shift();
      note(`script ${command.id} sent to ${res.socket?.remotePort} (socket ${res.socket?.destroyed ? 'destroyed' : 'open'})`);
      send(res, 200, JSON.stringify(command));
    }
  };
  const handler = (req, res) => {
    const url = new URL(req.url, 'http://x');
    note(`${req.method} ${url.pathname}${url.search} from ${req.socket.remotePort}`);
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      const json = () => JSON.parse(body || 'null');
      if (req.method === 'OPTIONS') return send(res, 204, '');
      if (url.pathname === '/next') {
        // Only the page that said hello to this server gets scripts: a page
        // left behind by an earlier client (whose engine outlived it for a
        // moment) must not take them.
        if (!state.hello || url.searchParams.get('page') !== state.hello.page) return send(res, 410, '');
        state.waiting.push(res);
        const t = setTimeout(() => {
          const i = state.waiting.indexOf(res);
          if (i >= 0) {
            state.waiting.splice(i, 1);
            send(res, 204, '');
          }
        }, 20000);
        res.on('close', () => {
          note(`/next from ${req.socket.remotePort} closed`);
          clearTimeout(t);
          const i = state.waiting.indexOf(res);
          if (i >= 0) state.waiting.splice(i, 1);
        });
        return flush();
      }
      if (url.pathname === '/hello') {
        if (state.hello) return send(res, 409, '{}');
        state.hello = { ...json(), at: Date.now() };
        return send(res, 200, '{}');
      }
      if (url.pathname === '/event') {
        state.events.push({ ...json(), at: Date.now() });
        return send(res, 200, '{}');
      }
      if (url.pathname === '/report') {
        state.reports.push({ ...json(), at: Date.now(), host: req.headers.host });
        return send(res, 200, '{}');
      }
      if (url.pathname === '/result') {
        const r = json();
        const waiter = state.results.get(r.id);
        if (waiter) waiter(r);
        return send(res, 200, '{}');
      }
      if (url.pathname === '/slow.png') {
        state.slowRequestedAt = Date.now();
        return setTimeout(() => send(res, 404, ''), slowLoadMs);
      }
      if (url.pathname === '/delay')
        return setTimeout(() => send(res, 200, 'late', 'text/plain'), Number(url.searchParams.get('ms') || 1000));
      const page = pages[url.pathname];
      if (typeof page === 'string') return send(res, 200, page, 'text/html; charset=utf-8');
      if (page) {
        // { body, headers }: an answer with headers of its own (an attachment, say).
        state.served.push(url.pathname);
        res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Cache-Control': 'no-store', ...page.headers });
        return res.end(page.body);
      }
      send(res, 404, 'not found', 'text/plain');
    });
  };
  const servers = [];
  for (const host of ['127.0.0.1', ForeignHost]) {
    const s = http.createServer(handler);
    // A long keep-alive: a socket the server closes while the page reuses it
    // would fail the page's POST, which is not retried by the engine.
    s.keepAliveTimeout = 60000;
    await new Promise((resolve, reject) => {
      s.once('error', reject);
      s.listen(DriverPort, host, resolve);
    });
    servers.push(s);
  }
  return {
    get hello() {
      return state.hello;
    },
    events: state.events,
    reports: state.reports,
    state,
    foreignOrigin: `http://${ForeignHost}:${DriverPort}`,
    origin: `http://127.0.0.1:${DriverPort}`,
    // Runs `js` (the body of an async function) in the driver page; resolves
    // with its JSON result, rejects with its error, or with a timeout.
    eval(js, { timeout = 15000 } = {}) {
      const id = state.nextId++;
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          state.results.delete(id);
          reject(new Error(`driver script ${id} got no answer within ${timeout} ms\ndriver trace:\n${trace.slice(-30).join('\n')}`));
        }, timeout);
        timer.unref?.();
        state.results.set(id, (r) => {
          clearTimeout(timer);
          state.results.delete(id);
          if (r.ok) resolve(r.value);
          else reject(Object.assign(new Error(r.error), { name: r.name || 'Error' }));
        });
        state.queue.push({ id, js });
        flush();
      });
    },
    async close() {
      for (const res of state.waiting.splice(0)) send(res, 204, '');
      await Promise.all(
        servers.map((s) => new Promise((r) => (s.closeAllConnections?.(), s.close(() => r())))),
      );
    },
  };
}
