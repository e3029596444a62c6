// Serves a stand-in for the web engine's installer on 127.0.0.1.
//   node installer_server.mjs <port> <installer.exe>
// GET /installer.exe gives the file; every other path is a 404.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';

const [port, file] = process.argv.slice(2);
const body = readFileSync(file);
createServer((req, res) => {
  if (req.method === 'GET' && req.url === '/installer.exe') {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    res.end(body);
  } else {
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not here');
  }
}).listen(Number(port), '127.0.0.1', () => console.log('listening'));
