// Takes screenshots of the page for a person to look at: desktop and phone
// widths, light and dark, with a few entries, a delete under way, an error
// answer and the empty list. Run through run.sh with --screenshots DIR.

import { join } from "node:path";
import { baseUrl, launchBrowser, startServer } from "./harness.mjs";

const outDir = process.env.GB_SHOTS;
const server = await startServer(process.env.GB_BINARY);
const browser = await launchBrowser();

async function post(name, message) {
  const body = new URLSearchParams({ name, message });
  const response = await fetch(`${baseUrl}/guestbook`, { method: "POST", body });
  if (!response.ok) throw new Error(`add answered ${response.status}`);
}

try {
  await post("Margit", "What a lovely little corner of the web. I will be back next week with my sister!");
  await post("", "Passing through on the night train. Greetings from a very slow Wi-Fi.");
  await post(
    "Dr. Bartholomew Featherstonehaugh-Willoughby",
    "A longer note, to see how the page wraps it:\nFirst line.\nSecond line, with a rather long word: Donaudampfschifffahrtsgesellschaftskapitän.",
  );

  for (const [label, width, height] of [["desktop", 1280, 900], ["phone", 390, 844]]) {
    for (const scheme of ["light", "dark"]) {
      const context = await browser.newContext({
        viewport: { width, height },
        deviceScaleFactor: width < 500 ? 2 : 1,
        colorScheme: scheme,
      });
      const page = await context.newPage();
      await page.goto(`${baseUrl}/`);
      await page.screenshot({ path: join(outDir, `${label}-${scheme}.png`), fullPage: true });
      if (scheme === "light") {
        await post("Just testing", "This one goes again at once.");
        await page.reload();
        const last = page.locator("#entries > li.entry").last();
        await last.getByRole("button", { name: "Delete" }).click();
        await page.waitForTimeout(200);
        await page.screenshot({ path: join(outDir, `${label}-deleting.png`) });
        await page.waitForFunction((n) => document.querySelectorAll("#entries > li").length === n, 5);
      }
      await context.close();
    }
  }

  // A delete of an entry that is already gone, then the empty list.
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await post("Gone soon", "Another tab deletes this one first.");
  await page.goto(`${baseUrl}/`);
  const last = page.locator("#entries > li.entry").last();
  await fetch(`${baseUrl}/guestbook/${await last.getAttribute("data-id")}`, { method: "DELETE" });
  await last.getByRole("button", { name: "Delete" }).click();
  await page.waitForFunction(() => document.getElementById("status").textContent === "Entry not found");
  await page.screenshot({ path: join(outDir, "desktop-not-found.png") });
  const ids = await page.$$eval("#entries > li.entry", (items) => items.map((item) => item.dataset.id));
  await Promise.all(ids.map((id) => fetch(`${baseUrl}/guestbook/${id}`, { method: "DELETE" })));
  await page.reload();
  await page.screenshot({ path: join(outDir, "desktop-empty.png"), fullPage: true });
  await context.close();
  console.log(`screenshots written to ${outDir}`);
} finally {
  await browser.close();
  await server.stop();
}
