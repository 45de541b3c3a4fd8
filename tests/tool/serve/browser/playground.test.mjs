// The playground page in a real browser: Debian's Chromium driven by playwright-core.
//
//   node playground.test.mjs http://127.0.0.1:PORT/ screenshot.png
//
// Loads the page from the running server, types a value, changes the size and the
// background, and checks that both previews load at the expected natural size from the URL
// shown for embedding, that the copy button copies it, that a refused setting shows the
// server's message, and that a screenshot shows the page with the preview on it. Exits 0
// when everything holds; otherwise prints what failed and exits 1.
import { chromium } from "playwright-core";
import { writeFileSync } from "node:fs";

const [base, screenshotPath] = process.argv.slice(2);
const origin = new URL(base).origin;
const executablePath = process.env.CHROMIUM ?? "/usr/bin/chromium";

function check(condition, message) {
  if (!condition) throw new Error(message);
}

const browser = await chromium.launch({ executablePath, args: ["--no-sandbox"] });
try {
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 }, deviceScaleFactor: 1 });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });

  await page.goto(base);
  check((await page.title()) === "quiltmark playground", "unexpected title " + (await page.title()));

  await page.fill("#value", "playwright@example.com");
  await page.fill("#size", "96");
  await page.check("#bg-enabled");
  await page.fill("#bg-color", "#336699");

  const expected = origin + "/v1/playwright%40example.com.svg?size=96&bg-color=%23336699";
  await page.waitForFunction((want) => document.getElementById("embed-url").value === want, expected,
                             { timeout: 10000 })
      .catch(async () => {
        throw new Error("embed URL is " + (await page.inputValue("#embed-url")) + ", not " + expected);
      });
  for (const format of ["svg", "png"]) {
    const url = expected.replace(".svg?", "." + format + "?");
    await page.waitForFunction(([f, u]) => {
      const img = document.getElementById("preview-" + f);
      return img.dataset.url === u && img.complete && img.naturalWidth > 0;
    }, [format, url], { timeout: 10000 });
    const size = await page.evaluate((f) => {
      const img = document.getElementById("preview-" + f);
      return [img.naturalWidth, img.naturalHeight];
    }, format);
    check(size[0] === 96 && size[1] === 96, format + " preview is " + size.join("x") + ", not 96x96");
    const bytes = await page.textContent("#bytes-" + format);
    check(/^[0-9,]+ bytes$/.test(bytes), format + " size reads " + JSON.stringify(bytes));
    const served = await page.evaluate(async (u) => (await (await fetch(u)).blob()).size, url);
    check(bytes === served.toLocaleString("en") + " bytes", format + " size " + bytes + " but the answer has " + served);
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
  check(corner.join() === "50,102,153,255", "PNG corner pixel is " + corner.join());

  await page.click("#copy");
  await page.waitForFunction(() => document.getElementById("copy-status").textContent === "Copied.");
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  check(copied === expected, "copied " + copied);

  // One screenshot of the layout: the page is drawn and the preview is on it, in its colours.
  const box = await page.locator("#preview-png").boundingBox();
  check(box && box.width === 96 && box.height === 96, "PNG preview box " + JSON.stringify(box));
  check(box.x >= 0 && box.y >= 0 && box.x + box.width <= 1100 && box.y + box.height <= 800,
        "PNG preview is outside the window: " + JSON.stringify(box));
  const shot = await page.screenshot();
  writeFileSync(screenshotPath, shot);
  const scratch = await context.newPage();  // about:blank, free of the page's policy
  const seen = await scratch.evaluate(async ([b64, x, y]) => {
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
  check(seen.width === 1100 && seen.height === 800, "screenshot is " + seen.width + "x" + seen.height);
  check(seen.colours > 8, "the screenshot looks blank (" + seen.colours + " colours)");
  const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 2);
  check(near(seen.corner.slice(0, 3), [50, 102, 153]), "screenshot at the preview shows " + seen.corner.join());
  await scratch.close();

  // A setting the server refuses shows its message, not an image.
  await page.fill("#padding", "0.9");
  await page.waitForFunction(() => document.getElementById("error-svg").textContent.includes("padding"));
  const message = await page.textContent("#error-svg");
  check(message === "invalid configuration: padding must be between 0.0 and 0.5, got 0.900000",
        "error reads " + JSON.stringify(message));
  check(await page.locator("#preview-svg").isHidden(), "the SVG preview is still shown after an error");

  const unexpected = problems.filter((p) => !p.includes("400 (Bad Request)"));
  check(unexpected.length === 0, unexpected.join("\n"));
  console.log("playground ok");
} catch (e) {
  console.error(e.message);
  process.exitCode = 1;
} finally {
  await browser.close();
}
