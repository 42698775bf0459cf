// Line icons of the design lab, drawn in a 20-unit box in the text colour.

const P = {
  overview: ['M3 3h6v6H3z', 'M11 3h6v4h-6z', 'M11 9h6v8h-6z', 'M3 11h6v6H3z'],
  networks: ['M10 3a7 7 0 1 0 0 14a7 7 0 1 0 0-14z', 'M3 10h14', 'M10 3c2.5 2.2 2.5 11.8 0 14', 'M10 3c-2.5 2.2-2.5 11.8 0 14'],
  instances: ['M3 4h14v5H3z', 'M3 11h14v5H3z', 'M6 6.5h.01', 'M6 13.5h.01'],
  settings: ['M10 7a3 3 0 1 0 0 6a3 3 0 1 0 0-6z', 'M10 2v2.5', 'M10 15.5V18', 'M2 10h2.5', 'M15.5 10H18', 'M4.3 4.3l1.8 1.8', 'M13.9 13.9l1.8 1.8', 'M4.3 15.7l1.8-1.8', 'M13.9 6.1l1.8-1.8'],
  kernels: ['M6 6h8v8H6z', 'M8 2v4', 'M12 2v4', 'M8 14v4', 'M12 14v4', 'M2 8h4', 'M2 12h4', 'M14 8h4', 'M14 12h4'],
  servers: ['M4 3h12v14H4z', 'M7 7h6', 'M7 10h6', 'M7 13h3'],
  diagnostics: ['M2 10h4l2-5l4 10l2-5h4'],
  components: ['M3 3h6v6H3z', 'M14 3l3.5 3.5L14 10l-3.5-3.5z', 'M3 11h6v6H3z', 'M11 11h6v6h-6z'],
  search: ['M8.5 3a5.5 5.5 0 1 0 0 11a5.5 5.5 0 1 0 0-11z', 'M12.5 12.5L17 17'],
  bell: ['M5 14V9a5 5 0 0 1 10 0v5l1.5 1.5h-13z', 'M8.5 17.5h3'],
  moon: ['M16 12.5A6.5 6.5 0 0 1 7.5 4a6.5 6.5 0 1 0 8.5 8.5z'],
  sun: ['M10 6.5a3.5 3.5 0 1 0 0 7a3.5 3.5 0 1 0 0-7z', 'M10 2v2', 'M10 16v2', 'M2 10h2', 'M16 10h2', 'M4.3 4.3l1.4 1.4', 'M14.3 14.3l1.4 1.4', 'M4.3 15.7l1.4-1.4', 'M14.3 5.7l1.4-1.4'],
  monitor: ['M2.5 4h15v10h-15z', 'M7 17h6', 'M10 14v3'],
  plus: ['M10 4v12', 'M4 10h12'],
  chevronDown: ['M5 8l5 5l5-5'],
  chevronRight: ['M8 5l5 5l-5 5'],
  chevronLeft: ['M12 5l-5 5l5 5'],
  x: ['M5 5l10 10', 'M15 5L5 15'],
  check: ['M4 10.5l4 4l8-9'],
  alert: ['M10 2.5l8 14H2z', 'M10 8v4', 'M10 14.5h.01'],
  play: ['M6 4l10 6l-10 6z'],
  stop: ['M5 5h10v10H5z'],
  restart: ['M16 10a6 6 0 1 1-1.8-4.3', 'M16 3v3.5h-3.5'],
  more: ['M5 10h.01', 'M10 10h.01', 'M15 10h.01'],
  terminal: ['M2.5 4h15v12h-15z', 'M5.5 8l2.5 2l-2.5 2', 'M10 12.5h4'],
  arrowLeft: ['M16 10H4', 'M9 5l-5 5l5 5'],
  copy: ['M7 7h9v10H7z', 'M4 13V3h9'],
  trash: ['M3.5 5.5h13', 'M8 5.5V3.5h4v2', 'M5 5.5l1 11h8l1-11', 'M8.5 8.5v5', 'M11.5 8.5v5'],
  users: ['M7.5 4a3 3 0 1 0 0 6a3 3 0 1 0 0-6z', 'M2 17c0-3 2.5-5 5.5-5s5.5 2 5.5 5', 'M13 4.5a2.5 2.5 0 0 1 0 5', 'M15 12.5c1.8.6 3 2.2 3 4.5'],
  download: ['M10 3v10', 'M5.5 8.5L10 13l4.5-4.5', 'M3.5 16.5h13'],
  shield: ['M10 2.5l6 2.5v4.5c0 4-2.6 6.8-6 8c-3.4-1.2-6-4-6-8V5z'],
};

export const ICON_NAMES = Object.keys(P);

export function Icon({ name, size = 16, title, className }) {
  const paths = P[name] ?? [];
  const named = title ? { role: 'img', 'aria-label': title } : { 'aria-hidden': true, focusable: 'false' };
  return (
    <svg
      className={['v2-icon', className].filter(Boolean).join(' ')}
      width={size}
      height={size}
      viewBox="0 0 20 20"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.5"
      strokeLinecap="round"
      strokeLinejoin="round"
      {...named}
    >
      {title ? <title>{title}</title> : null}
      {paths.map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}

/** The application's mark: three linked nodes on the accent blue. */
export function BrandMark({ size = 28 }) {
  return (
    <svg className="v2-brand-mark" width={size} height={size} viewBox="0 0 256 256" aria-hidden="true" focusable="false">
      <rect x="12" y="12" width="232" height="232" rx="52" fill="#2f6fed" />
      <g stroke="#ffffff" strokeWidth="10" strokeLinecap="round" opacity="0.9">
        <line x1="128" y1="70" x2="70" y2="168" />
        <line x1="128" y1="70" x2="186" y2="168" />
        <line x1="70" y1="168" x2="186" y2="168" />
        <line x1="128" y1="70" x2="128" y2="130" />
        <line x1="70" y1="168" x2="128" y2="130" />
        <line x1="186" y1="168" x2="128" y2="130" />
      </g>
      <circle cx="128" cy="70" r="22" fill="#ffffff" />
      <circle cx="70" cy="168" r="22" fill="#ffffff" />
      <circle cx="186" cy="168" r="22" fill="#ffffff" />
      <circle cx="128" cy="130" r="16" fill="#2e9d63" stroke="#ffffff" strokeWidth="6" />
    </svg>
  );
}
