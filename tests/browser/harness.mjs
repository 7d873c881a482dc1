// Starts the real guestbook binary in a scratch directory that holds copies of
// the repository's views, css and images, and launches the system Chromium.

import { spawn } from "node:child_process";
import { accessSync, constants, cpSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");

/** The server listens on this fixed port on every local address. */
export const baseUrl = "http://127.0.0.1:1337";

const kReadyLine = "http server started on";
const kStartTimeoutMs = 15000;

/** Finds Debian's chromium: GB_CHROMIUM, then /usr/bin/chromium, then PATH. */
export function chromiumPath() {
  const candidates = [process.env.GB_CHROMIUM, "/usr/bin/chromium"];
  for (const dir of (process.env.PATH || "").split(":")) {
    if (dir) candidates.push(join(dir, "chromium"));
  }
  for (const candidate of candidates) {
    if (!candidate) continue;
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not here; try the next one
    }
  }
  throw new Error("chromium not found; install it with: apt-get install -y chromium");
}

/**
 * Starts the binary at `binary` with a fresh working directory and waits for
 * its ready line. Returns { stop, output } where output() gives what the
 * process has written so far (for failure messages).
 */
export async function startServer(binary) {
  const workDir = mkdtempSync(join(tmpdir(), "guestbook-browser-"));
  for (const dir of ["views", "css", "images"]) {
    cpSync(join(repoRoot, dir), join(workDir, dir), { recursive: true });
  }

  const child = spawn(resolve(binary), [], { cwd: workDir, stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stdout.setEncoding("utf8");
  child.stderr.setEncoding("utf8");
  const output = () => `--- stdout ---\n${stdout}\n--- stderr ---\n${stderr}`;

  await new Promise((resolveReady, rejectReady) => {
    const timer = setTimeout(() => {
      rejectReady(new Error(`server did not start within ${kStartTimeoutMs} ms\n${output()}`));
    }, kStartTimeoutMs);
    child.stdout.on("data", (chunk) => {
      stdout += chunk;
      if (stdout.includes(kReadyLine)) {
        clearTimeout(timer);
        resolveReady();
      }
    });
    child.stderr.on("data", (chunk) => {
      stderr += chunk;
    });
    child.on("error", (error) => {
      clearTimeout(timer);
      rejectReady(error);
    });
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      rejectReady(new Error(`server exited early (status ${code}, signal ${signal})\n${output()}`));
    });
  });

  async function stop() {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((done) => child.once("exit", done));
      child.kill("SIGTERM");
      await exited;
    }
    rmSync(workDir, { recursive: true, force: true });
  }

  return { stop, output };
}

/** Launches headless Chromium from the system, never a downloaded build. */
export function launchBrowser() {
  return chromium.launch({ executablePath: chromiumPath(), headless: true });
}
