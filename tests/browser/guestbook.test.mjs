// The guestbook page in a real browser against the real server: adding and
// deleting entries without a reload, escaping of hostile input, and the
// answer to a delete that another tab already made.
//
// GB_BINARY names the server binary; run.sh sets it and gives the test a
// network namespace of its own, since the server's port is fixed.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { baseUrl, launchBrowser, startServer } from "./harness.mjs";

const kHostileName = "<img src=x onerror=alert(1)>";
const kQuotedMessage = `She said "hi" & 'bye' <b>1+1</b> = 2`;

let server;
let browser;
let context;
let page;
const dialogs = [];
const pageErrors = [];
const badAssets = [];

/** Reads the entries the page shows, in list order. */
function shownEntries(target) {
  return target.$$eval("#entries > li.entry", (items) =>
    items.map((item) => ({
      id: item.dataset.id,
      name: item.querySelector(".entry-name").textContent,
      message: item.querySelector(".entry-message").textContent,
    })),
  );
}

function watch(target) {
  target.setDefaultTimeout(5000);
  target.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    dialog.dismiss().catch(() => {});
  });
  target.on("pageerror", (error) => pageErrors.push(String(error)));
  target.on("response", (response) => {
    const path = new URL(response.url()).pathname;
    if ((path.startsWith("/css/") || path.startsWith("/images/")) && response.status() >= 400) {
      badAssets.push(`${path}: ${response.status()}`);
    }
  });
}

/** Fills and submits the form; resolves with the POST request and its answer. */
async function submitEntry(name, message) {
  const form = page.locator("#entry-form");
  await form.getByLabel("Name").fill(name);
  await form.getByLabel("Message").fill(message);
  const isAdd = (r) => r.url() === `${baseUrl}/guestbook` && r.request().method() === "POST";
  const [response] = await Promise.all([
    page.waitForResponse(isAdd),
    form.getByRole("button", { name: "Sign the guestbook" }).click(),
  ]);
  return response;
}

async function waitForEntryCount(target, count) {
  await target.waitForFunction(
    (n) => document.querySelectorAll("#entries > li.entry").length === n,
    count,
  );
}

describe("guestbook page in Chromium", { concurrency: 1 }, () => {
  before(async () => {
    const binary = process.env.GB_BINARY;
    assert.ok(binary, "set GB_BINARY to the path of the guestbook binary");
    server = await startServer(binary);
    browser = await launchBrowser();
    context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    page = await context.newPage();
    watch(page);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test("the page lists the sample entries beside a labelled form", async () => {
    const response = await page.goto(`${baseUrl}/`);
    assert.equal(response.status(), 200);
    assert.equal(response.headers()["content-type"], "text/html; charset=UTF-8");
    assert.equal(await page.title(), "Guestbook");

    const entries = await shownEntries(page);
    assert.deepEqual(entries.map((e) => e.id), ["1", "2"]);
    assert.equal(await page.locator("#entry-count").textContent(), "2");

    const form = page.locator("#entry-form");
    assert.ok(await form.getByLabel("Name").isVisible());
    assert.ok(await form.getByLabel("Message").isVisible());
    assert.equal(await page.getByRole("button", { name: "Delete" }).count(), 2);

    // The stylesheet and the logo came from the static directories.
    const styled = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.notEqual(styled, "rgba(0, 0, 0, 0)");
    assert.ok(await page.locator("img.logo").evaluate((img) => img.complete && img.naturalWidth > 0));
  });

  test("two entries added through the form appear at the end without a reload", async () => {
    await page.evaluate(() => {
      window.loadedOnce = true;
    });

    const first = await submitEntry("Ann", "Hello there");
    assert.equal(first.status(), 200);
    const sent = first.request();
    assert.match(sent.headers()["content-type"], /^application\/x-www-form-urlencoded/);
    assert.equal(sent.postData(), "name=Ann&message=Hello+there");
    await waitForEntryCount(page, 3);

    // The form was replaced by a fresh, empty one.
    assert.equal(await page.locator("#entry-form").getByLabel("Name").inputValue(), "");
    assert.equal(await page.locator("#entry-form").getByLabel("Message").inputValue(), "");

    await submitEntry("Bob", "Second\nline");
    await waitForEntryCount(page, 4);

    const entries = await shownEntries(page);
    assert.deepEqual(entries.slice(2), [
      { id: "3", name: "Ann", message: "Hello there" },
      { id: "4", name: "Bob", message: "Second\nline" },
    ]);
    assert.equal(await page.locator("#entry-count").textContent(), "4");
    assert.equal(await page.evaluate(() => window.loadedOnce), true, "the page reloaded");
  });

  test("markup, quotes and plus signs in an entry show as text", async () => {
    const response = await submitEntry(kHostileName, kQuotedMessage);
    const fragment = await response.text();
    await waitForEntryCount(page, 5);

    const check = async () => {
      const last = (await shownEntries(page)).at(-1);
      assert.deepEqual(last, { id: "5", name: kHostileName, message: kQuotedMessage });
      assert.equal(await page.locator("#entries img, #entries b").count(), 0);
    };
    await check();

    // The server wrote the values with the escapes of its escaping table,
    // both in the fragment and in the whole page.
    const escapedName = "&lt;img src=x onerror=alert(1)&gt;";
    const escapedMessage = "She said &#34;hi&#34; &amp; &#39;bye&#39; &lt;b&gt;1&#43;1&lt;/b&gt; = 2";
    assert.ok(fragment.includes(escapedName), fragment);
    assert.ok(fragment.includes(escapedMessage), fragment);
    const whole = await (await page.request.get(`${baseUrl}/`)).text();
    assert.ok(whole.includes(escapedName));
    assert.ok(whole.includes(escapedMessage));

    await page.reload();
    await check();
    // An image error handler would run soon after the load; give it a moment.
    await page.waitForTimeout(300);
    assert.deepEqual(dialogs, []);
  });

  test("a deleted entry disappears after the wait and stays gone", async () => {
    const item = page.locator("#entry-3");
    const button = item.locator("button.entry-delete");
    const started = Date.now();
    await item.getByRole("button", { name: "Delete" }).click();

    // While the server waits, the button shows that the delete is under way.
    assert.equal(await button.getAttribute("aria-busy"), "true");
    assert.ok(await button.isDisabled());
    assert.equal((await button.textContent()).trim(), "Deleting…");

    await item.waitFor({ state: "detached" });
    const elapsed = Date.now() - started;
    assert.ok(elapsed >= 900, `the entry went after ${elapsed} ms, before the server's wait`);
    assert.equal(await page.locator("#entry-count").textContent(), "4");

    await page.reload();
    assert.deepEqual((await shownEntries(page)).map((e) => e.id), ["1", "2", "4", "5"]);
  });

  test("deleting an entry that another tab deleted shows the server's answer", async () => {
    const other = await context.newPage();
    watch(other);
    await other.goto(`${baseUrl}/`);
    await other.locator("#entry-4").getByRole("button", { name: "Delete" }).click();
    await other.locator("#entry-4").waitFor({ state: "detached" });
    await other.close();

    // This tab still shows entry 4.
    const item = page.locator("#entry-4");
    await item.getByRole("button", { name: "Delete" }).click();
    await page.waitForFunction(() => document.getElementById("status").textContent === "Entry not found");
    assert.ok(await item.isVisible(), "the entry should stay until the page is reloaded");
    assert.ok(await item.getByRole("button", { name: "Delete" }).isEnabled());

    await page.reload();
    assert.deepEqual((await shownEntries(page)).map((e) => e.id), ["1", "2", "5"]);
  });

  test("no script error, dialog or missing asset along the way", () => {
    assert.deepEqual(pageErrors, []);
    assert.deepEqual(dialogs, []);
    assert.deepEqual(badAssets, []);
  });
});
