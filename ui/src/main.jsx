// Entry module: picks the interface from the location hash and loads it on demand.
import { StrictMode, Suspense, lazy, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { routeFromHash } from './route.js';

const views = {
  field: lazy(() => import('./views/FieldApp.jsx')),
  legacy: lazy(() => import('./views/App.jsx')),
  lab: lazy(() => import('./views/lab/UiLab.jsx')),
};

function InterfaceRoot() {
  const [route, setRoute] = useState(() => routeFromHash(window.location.hash));
  useEffect(() => {
    const onHash = () => setRoute(routeFromHash(window.location.hash));
    window.addEventListener('hashchange', onHash);
    return () => window.removeEventListener('hashchange', onHash);
  }, []);
  const View = views[route];
  return (
    <Suspense fallback={null}>
      <View key={route} />
    </Suspense>
  );
}

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <InterfaceRoot />
  </StrictMode>,
);
