import { startHarness } from './harness.mjs';
const h = await startHarness();
const pages = process.argv.slice(2);
for (const scheme of ['light', 'dark']) {
  const ctx = await h.browser.newContext({ colorScheme: scheme, viewport: { width: 1360, height: 880 } });
  const page = await ctx.newPage();
  page.on('pageerror', (e) => console.log('pageerror', e.message));
  page.on('console', (m) => m.type() === 'error' && console.log('console', m.text()));
  for (const p of pages) {
    const [route, action] = p.split(':');
    await page.goto(`${h.url}#/lab/${route}`);
    await page.waitForSelector('.v2-shell');
    if (action === 'new') await page.keyboard.press('Control+n');
    if (action === 'pal') await page.keyboard.press('Control+k');
    if (action === 'insp') await page.locator('tbody tr').first().click();
    if (action === 'act') await page.getByRole('button', { name: /通知/ }).click();
    await page.waitForTimeout(400);
    await page.screenshot({ path: `/tmp/labshots/${route}-${action ?? 'plain'}-${scheme}.png` });
  }
  await ctx.close();
}
await h.close();
