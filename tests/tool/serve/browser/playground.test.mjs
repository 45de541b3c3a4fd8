// The playground page in a real browser: Debian's Chromium driven by playwright-core.
//
//   PLAYGROUND_URL=http://127.0.0.1:PORT/ SCREENSHOT=shot.png node --test playground.test.mjs
//
// serve_browser_test.cpp starts the server with `--size 48 --padding 0.12`, so that the page
// is seen to start from (and reset to) the server's defaults rather than the library's. Each
// scenario opens the page afresh and checks what a person would use it for: the previews and
// their sizes, the snippets and downloads, copying, the strip of several values, Reset and the
// empty value.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { chromium } from "playwright-core";

const base = process.env.PLAYGROUND_URL;
const screenshotPath = process.env.SCREENSHOT;
const origin = new URL(base).origin;
const executablePath = process.env.CHROMIUM ?? "/usr/bin/chromium";
const viewport = { width: 1100, height: 800 };

let browser, context;
const requests = [];  // every URL the pages asked for, across the scenarios

before(async () => {
  browser = await chromium.launch({ executablePath, args: ["--no-sandbox"] });
  context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
  context.on("request", (r) => requests.push(r.url()));
});
after(async () => { await browser?.close(); });

// A fresh page whose errors fail the scenario; a 400 for a refused setting is expected.
async function open(t, where = context) {
  const page = await where.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
  t.after(async () => {
    await page.close();
    assert.deepEqual(problems.filter((p) => !p.includes("400 (Bad Request)")), []);
  });
  await page.goto(base);
  return page;
}

const valueOf = (page, id) => page.evaluate((i) => document.getElementById(i).value, id);

async function waitForValue(page, id, want) {
  await page.waitForFunction(([i, w]) => document.getElementById(i).value === w, [id, want],
                             { timeout: 10000 })
      .catch(async () => assert.equal(await valueOf(page, id), want, "#" + id));
}

async function loaded(page, selector) {
  await page.waitForFunction((s) => {
    const all = [...document.querySelectorAll(s)];
    return all.length > 0 && all.every((img) => img.complete && img.naturalWidth > 0);
  }, selector, { timeout: 10000 });
}

const served = async (url) => Buffer.from(await (await fetch(url)).arrayBuffer());

test("previews at the chosen settings, at 16, 32 and 64 px on light and dark", async (t) => {
  const page = await open(t);
  assert.equal(await page.title(), "quiltmark playground");
  await page.fill("#value", "playwright@example.com");
  await page.fill("#size", "96");
  await page.check("#bg-enabled");
  await page.fill("#bg-color", "#336699");

  const query = "?size=96&bg-color=%23336699";
  const expected = origin + "/v1/playwright%40example.com.svg" + query;
  await waitForValue(page, "snippet-url", expected);
  for (const format of ["svg", "png", "webp"]) {
    const url = expected.replace(".svg?", "." + format + "?");
    await page.waitForFunction(([f, u]) => {
      const img = document.getElementById("preview-" + f);
      return img.dataset.url === u && img.complete && img.naturalWidth > 0;
    }, [format, url], { timeout: 10000 });
    const size = await page.evaluate((f) => {
      const img = document.getElementById("preview-" + f);
      return [img.naturalWidth, img.naturalHeight];
    }, format);
    assert.deepEqual(size, [96, 96], format + " preview");
    const bytes = await page.textContent("#bytes-" + format);
    assert.equal(bytes, (await served(url)).length.toLocaleString("en") + " bytes", format + " size");
  }

  // The PNG preview's corner is the chosen background, as the library draws #336699.
  const corner = await page.evaluate(() => {
    const img = document.getElementById("preview-png");
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext("2d");
    g.drawImage(img, 0, 0);
    return Array.from(g.getImageData(1, 1, 1, 1).data);
  });
  assert.deepEqual(corner, [50, 102, 153, 255], "PNG corner pixel");

  // Avatar sizes: drawn at that size (the 2x source is there for dense screens), on a light and
  // a dark swatch.
  for (const shade of ["light", "dark"]) {
    for (const n of [16, 32, 64]) {
      const id = `#at-${shade}-${n}`;
      await loaded(page, id);
      const url = (s) => origin + `/v1/playwright%40example.com.svg?size=${s}&bg-color=%23336699`;
      const seen = await page.$eval(id, (img) => ({
        src: img.currentSrc, srcset: img.getAttribute("srcset"), natural: img.naturalWidth,
        box: [img.getBoundingClientRect().width, img.getBoundingClientRect().height],
      }));
      assert.deepEqual(seen, { src: url(n), srcset: url(2 * n) + " 2x", natural: n, box: [n, n] }, id);
    }
    const lightness = await page.$eval(`.swatch.${shade}`, (e) =>
      getComputedStyle(e).backgroundColor.match(/\d+/g).slice(0, 3).reduce((a, b) => a + Number(b), 0) / 3);
    assert.ok(shade === "light" ? lightness > 220 : lightness < 50, shade + " swatch is " + lightness);
  }

  // One screenshot of the layout: the page is drawn and the preview is on it, in its colours.
  const box = await page.locator("#preview-png").boundingBox();
  assert.ok(box && box.width === 96 && box.height === 96, "PNG preview box " + JSON.stringify(box));
  assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= viewport.width &&
            box.y + box.height <= viewport.height, "PNG preview is outside the window");
  const shot = await page.screenshot();
  writeFileSync(screenshotPath, shot);
  const scratch = await context.newPage();  // about:blank, free of the page's policy
  const look = await scratch.evaluate(async ([b64, x, y]) => {
    const bitmap = await createImageBitmap(await (await fetch("data:image/png;base64," + b64)).blob());
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext("2d");
    g.drawImage(bitmap, 0, 0);
    const all = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const colours = new Set();
    for (let i = 0; i < all.length; i += 4 * 97) colours.add((all[i] << 16) | (all[i + 1] << 8) | all[i + 2]);
    return { width: bitmap.width, height: bitmap.height, colours: colours.size,
             corner: Array.from(g.getImageData(x, y, 1, 1).data) };
  }, [shot.toString("base64"), Math.round(box.x) + 2, Math.round(box.y) + 2]);
  await scratch.close();
  assert.deepEqual([look.width, look.height], [viewport.width, viewport.height], "screenshot size");
  assert.ok(look.colours > 8, "the screenshot looks blank (" + look.colours + " colours)");
  assert.ok(look.corner.slice(0, 3).every((v, i) => Math.abs(v - [50, 102, 153][i]) <= 2),
            "screenshot at the preview shows " + look.corner.join());

  // A setting the server refuses shows its message, not an image, and offers no download.
  await page.fill("#padding", "0.9");
  await page.waitForFunction(() => document.getElementById("error-svg").textContent.includes("padding"));
  assert.equal(await page.textContent("#error-svg"),
               "invalid configuration: padding must be between 0.0 and 0.5, got 0.900000");
  assert.ok(await page.locator("#preview-svg").isHidden(), "the SVG preview is still shown");
  assert.equal(await page.getAttribute("#download-svg", "href"), null);

  // On a dense screen the previews take their 2x source.
  const dense = await browser.newContext({ viewport, deviceScaleFactor: 2 });
  const sharp = await open(t, dense);
  t.after(() => dense.close());
  await loaded(sharp, "#at-dark-16");
  assert.equal(await sharp.$eval("#at-dark-16", (img) => img.currentSrc),
               origin + "/v1/alice%40example.com.svg?size=32");
});

test("snippets, data URI and downloads carry the value encoded for each place", async (t) => {
  const page = await open(t);
  await page.fill("#size", "64");
  await page.fill("#padding", "0.1");
  const cases = [
    { value: "a b/c@d", path: "a%20b%2Fc%40d", html: "a b/c@d", markdown: "a b/c@d", file: "a_b_c@d" },
    { value: `<Q&A> "it's" [x]`, path: "%3CQ%26A%3E%20%22it%27s%22%20%5Bx%5D",
      html: "&lt;Q&amp;A&gt; &quot;it's&quot; [x]", markdown: `\\<Q\\&A\\> "it's" \\[x\\]`,
      file: "Q_A_it_s_x" },
  ];
  for (const c of cases) {
    await page.fill("#value", c.value);
    const url = `${origin}/v1/${c.path}.svg?size=64&padding=0.1`;
    const attr = `${origin}/v1/${c.path}.svg?size=64&amp;padding=0.1`;
    await waitForValue(page, "snippet-url", url);
    assert.equal(await valueOf(page, "snippet-img"), `<img src="${attr}" width="64" height="64" alt="${c.html}">`);
    assert.equal(await valueOf(page, "snippet-markdown"), `![${c.markdown}](${url})`);
    assert.equal(await valueOf(page, "snippet-html"),
                 `<img src="${attr}" srcset="${attr.replace("size=64", "size=128")} 2x" width="64" ` +
                 `height="64" alt="${c.html}" loading="lazy">`);
    await waitForValue(page, "snippet-data",
                       "data:image/svg+xml;base64," + (await served(url)).toString("base64"));
    for (const format of ["svg", "png", "webp"]) {
      await page.waitForFunction((f) => document.getElementById("download-" + f).hasAttribute("href"), format);
      assert.deepEqual(await page.$eval("#download-" + format, (a) => [a.getAttribute("href"), a.download]),
                       [url.replace(".svg?", "." + format + "?"), c.file + "." + format], c.value);
    }
  }

  // The format to embed turns every snippet to it; a download saves the server's bytes.
  await page.selectOption("#format", "png");
  const png = `${origin}/v1/${cases[1].path}.png?size=64&padding=0.1`;
  await waitForValue(page, "snippet-url", png);
  await waitForValue(page, "snippet-data", "data:image/png;base64," + (await served(png)).toString("base64"));
  await page.waitForFunction(() => document.getElementById("download-png").hasAttribute("href"));
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download-png")]);
  assert.equal(download.suggestedFilename(), "Q_A_it_s_x.png");
  assert.deepEqual(readFileSync(await download.path()), await served(png));
});

test("Copy copies, says \"Copied.\" and stops saying it", async (t) => {
  const page = await open(t);
  const status = (id) => page.$eval(`[data-copy=${id}] + .copied`, (e) => e.textContent);
  await page.fill("#value", "copy me");
  await waitForValue(page, "snippet-img",
                     `<img src="${origin}/v1/copy%20me.svg" width="48" height="48" alt="copy me">`);

  await page.click("[data-copy=snippet-img]");
  await page.waitForFunction(() => document.querySelector("[data-copy=snippet-img] + .copied").textContent === "Copied.");
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), await valueOf(page, "snippet-img"));
  assert.equal(await status("snippet-url"), "", "only the row copied says so");
  // It goes by itself after a moment...
  await page.waitForFunction(() => document.querySelector("[data-copy=snippet-img] + .copied").textContent === "",
                             null, { timeout: 5000 });

  // ...and at once when the text it copied changes.
  await page.click("[data-copy=snippet-url]");
  await page.waitForFunction(() => document.querySelector("[data-copy=snippet-url] + .copied").textContent === "Copied.");
  await page.fill("#size", "40");
  assert.equal(await status("snippet-url"), "");

  // Where the clipboard API refuses, the field's text is selected and copied the old way.
  await waitForValue(page, "snippet-markdown", `![copy me](${origin}/v1/copy%20me.svg?size=40)`);
  await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new Error("denied")); });
  await page.click("[data-copy=snippet-markdown]");
  await page.waitForFunction(() => document.querySelector("[data-copy=snippet-markdown] + .copied").textContent === "Copied.");
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()),
               `![copy me](${origin}/v1/copy%20me.svg?size=40)`);
  assert.deepEqual(await page.evaluate(() => {
    const e = document.activeElement;
    return [e.id, e.selectionStart, e.selectionEnd === e.value.length];
  }), ["snippet-markdown", 0, true], "the fallback selects the text it copies");
});

test("the strip draws several values at the chosen settings", async (t) => {
  const page = await open(t);
  await loaded(page, "#strip img");
  assert.equal(await page.locator("#strip img").count(), 6, "the example values");

  await page.fill("#values", "x, y\n\n z ,x");
  await page.fill("#size", "40");
  await page.waitForFunction(() => document.querySelector("#strip img")?.src.endsWith("?size=40") &&
                             document.querySelectorAll("#strip li").length === 3);
  await loaded(page, "#strip img");
  assert.deepEqual(await page.$$eval("#strip li", (items) => items.map((li) =>
                       [li.textContent, li.querySelector("img").src, li.querySelector("img").naturalWidth])),
                   ["x", "y", "z"].map((v) => [v, `${origin}/v1/${v}.svg?size=40`, 40]));

  await page.click("#strip li:nth-child(2) button");
  assert.equal(await valueOf(page, "value"), "y");
  await waitForValue(page, "snippet-url", origin + "/v1/y.svg?size=40");
});

test("the corner radius goes into the URL and rounds the previews", async (t) => {
  const page = await open(t);
  await page.fill("#value", "round");
  await page.fill("#radius", "0.5");
  const url = origin + "/v1/round.svg?radius=0.5";
  await waitForValue(page, "snippet-url", url);
  await page.waitForFunction((u) => {
    const img = document.getElementById("preview-png");
    return img.dataset.url === u && img.complete && img.naturalWidth > 0;
  }, url.replace(".svg?", ".png?"), { timeout: 10000 });
  // A circle leaves the corner pixel transparent.
  const corner = await page.evaluate(() => {
    const img = document.getElementById("preview-png");
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext("2d");
    g.drawImage(img, 0, 0);
    return g.getImageData(0, 0, 1, 1).data[3];
  });
  assert.equal(corner, 0, "alpha of the PNG preview's corner pixel");
});

test("Reset brings back the server's defaults; an empty value asks for one", async (t) => {
  const page = await open(t);
  const fields = ["format", "size", "padding", "radius", "color-saturation", "grayscale-saturation",
                  "color-lightness-min", "color-lightness-max", "grayscale-lightness-min",
                  "grayscale-lightness-max", "hue-restrictions", "bg-color"];
  const values = () => Promise.all(fields.map((id) => valueOf(page, id)));
  const startedWith = await values();
  assert.deepEqual(startedWith, ["svg", "48", "0.12", "0", "0.5", "0", "0.4", "0.8", "0.3", "0.9", "", "#ffffff"]);

  await page.selectOption("#format", "png");
  for (const [id, text] of [["size", "20"], ["padding", "0.2"], ["radius", "0.25"], ["color-saturation", "0.9"],
                            ["grayscale-saturation", "0.3"], ["color-lightness-min", "0.1"],
                            ["color-lightness-max", "0.5"], ["grayscale-lightness-min", "0.2"],
                            ["grayscale-lightness-max", "0.6"], ["hue-restrictions", "0,120"],
                            ["bg-color", "#123456"]]) {
    await page.fill("#" + id, text);
  }
  await page.check("#bg-enabled");
  await page.fill("#value", "kept");
  await page.click("#reset");
  assert.deepEqual(await values(), startedWith);
  assert.equal(await page.isChecked("#bg-enabled"), false);
  await waitForValue(page, "snippet-url", origin + "/v1/kept.svg");

  // The factor does not change the output, so the page offers no field for it.
  assert.equal(await page.locator("#png-supersampling").count(), 0);
  assert.ok(!(await page.textContent("body")).toLowerCase().includes("supersampling"));

  await page.fill("#value", "");
  await page.locator("#empty").waitFor();
  assert.equal(await page.textContent("#empty"), "Type a value to see its icon.");
  assert.ok(await page.locator("#result").isHidden(), "the last icon's results are still shown");
  assert.deepEqual(await page.$$eval("[id^=bytes-], [id^=error-]", (all) => all.map((e) => e.textContent)),
                   Array(6).fill(""), "sizes or messages of the last value");
  assert.deepEqual(await page.$$eval(".downloads a", (all) => all.map((a) => a.hasAttribute("href"))),
                   [false, false, false]);
  assert.deepEqual(await page.$$eval("[data-copy]", (all) => all.map((b) => b.disabled)), Array(5).fill(true));
  // Settings still apply to the strip while the value is empty; once it has redrawn, the page
  // has had every chance to ask for an icon of the empty value.
  await page.fill("#size", "24");
  await page.waitForFunction(() => document.querySelector("#strip img").src.endsWith("?size=24"));
  await loaded(page, "#strip img");
  const paths = requests.map((u) => new URL(u).pathname);
  assert.deepEqual(paths.filter((p) => /^\/v1\/\.[a-z]+$/.test(p)), [], "asked for an icon of nothing");
  assert.deepEqual(requests.filter((u) => u.includes("supersampling")), []);
});
