// Runs before any stylesheet so a stored light or dark theme is on the root element
// for the very first frame. Must read the preference exactly as readStored does.
(function () {
  try {
    var s = window.localStorage;
    var v = s.getItem('quorbel.theme');
    if (v === null) v = s.getItem('quorbel-theme');
    if (v === 'light' || v === 'dark') document.documentElement.setAttribute('data-theme', v);
  } catch (e) {
    /* storage unavailable: leave the system theme */
  }
})();
