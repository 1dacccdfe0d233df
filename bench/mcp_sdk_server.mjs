// The baseline of bench/mcp_load.mjs: the MCP SDK's own TypeScript server on node's http, with
// the pet's eight tools (same names and arguments; each answers "ok" or a small text), one
// session per "initialize", JSON answers (no event streams), on 127.0.0.1.
// Usage: node bench/mcp_sdk_server.mjs PORT
import { createServer } from 'node:http';
import { randomUUID } from 'node:crypto';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { isInitializeRequest } from '@modelcontextprotocol/sdk/types.js';
import { z } from 'zod';

const port = Number(process.argv[2]);
const ok = () => ({ content: [{ type: 'text', text: 'ok' }] });
const emotion = z.enum(['idle', 'happy', 'sad', 'excited', 'thinking', 'sleepy', 'alert']);

function petServer() {
  const server = new McpServer({ name: 'sdk-pet', version: '1.0.0' });
  server.registerTool('pet_say', { description: 'say', inputSchema: { text: z.string(), emotion: z.string().optional() } }, ok);
  server.registerTool('pet_emote', { description: 'emote', inputSchema: { emotion, intensity: z.number().optional() } }, ok);
  server.registerTool('pet_act', { description: 'act', inputSchema: {
    action: z.enum(['wave', 'jump', 'celebrate', 'look_around', 'sleep', 'wake']) } }, ok);
  server.registerTool('pet_notify', { description: 'notify', inputSchema: {
    title: z.string(), body: z.string().optional(), level: z.string().optional() } }, ok);
  server.registerTool('pet_task_progress', { description: 'progress', inputSchema: {
    task_id: z.string(), title: z.string().optional(), status: z.enum(['started', 'progress', 'done', 'failed']),
    progress: z.number().optional(), detail: z.string().optional(), tokens: z.union([z.number(), z.string()]).optional(),
  } }, ok);
  server.registerTool('pet_usage', { description: 'usage', inputSchema: { tokens: z.number() } }, ok);
  server.registerTool('pet_memory_store', { description: 'memory', inputSchema: { content: z.string() } },
    () => ({ content: [{ type: 'text', text: '已记住' }] }));
  server.registerTool('pet_state', { description: 'state', inputSchema: {} },
    () => ({ content: [{ type: 'text', text: '{"mood":0.8}' }] }));
  return server;
}

const sessions = new Map();

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      try { resolve(JSON.parse(Buffer.concat(chunks).toString('utf8'))); } catch (e) { reject(e); }
    });
    req.on('error', reject);
  });
}

createServer(async (req, res) => {
  try {
    if (req.method !== 'POST') { res.writeHead(405).end(); return; }
    const body = await readBody(req);
    const id = req.headers['mcp-session-id'];
    let transport = id ? sessions.get(id) : undefined;
    if (!transport && !id && isInitializeRequest(body)) {
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        enableJsonResponse: true,
        onsessioninitialized: (sid) => sessions.set(sid, transport),
      });
      await petServer().connect(transport);
    }
    if (!transport) { res.writeHead(404).end('session expired'); return; }
    await transport.handleRequest(req, res, body);
  } catch (error) {
    res.writeHead(400).end(String(error));
  }
}).listen(port, '127.0.0.1', () => console.log(`sdk server on ${port}`));
