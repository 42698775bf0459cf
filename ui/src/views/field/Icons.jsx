// Outline glyphs of the field screen, drawn on an 18-unit square.

const GLYPHS = {
  router: (
    <>
      <rect x="2.5" y="9" width="13" height="5.5" rx="1.4" />
      <path d="M5.5 9 4 4M12.5 9 14 4" />
      <circle cx="6" cy="11.8" r="0.6" />
      <circle cx="8.6" cy="11.8" r="0.6" />
    </>
  ),
  server: (
    <>
      <rect x="3" y="2.8" width="12" height="5.4" rx="1.2" />
      <rect x="3" y="9.8" width="12" height="5.4" rx="1.2" />
      <circle cx="6" cy="5.5" r="0.6" />
      <circle cx="6" cy="12.5" r="0.6" />
    </>
  ),
  laptop: (
    <>
      <rect x="3.5" y="3.5" width="11" height="7.5" rx="1" />
      <path d="M1.8 14.2h14.4l-1.4-2.4H3.2z" />
    </>
  ),
  desktop: (
    <>
      <rect x="2.5" y="2.8" width="13" height="9" rx="1.2" />
      <path d="M9 11.8v3M6 15.2h6" />
    </>
  ),
  phone: (
    <>
      <rect x="5.2" y="1.8" width="7.6" height="14.4" rx="1.8" />
      <path d="M8 13.6h2" />
    </>
  ),
  tablet: (
    <>
      <rect x="3.2" y="2" width="11.6" height="14" rx="1.6" />
      <path d="M8 13.8h2" />
    </>
  ),
  tv: (
    <>
      <rect x="2" y="3" width="14" height="9" rx="1.2" />
      <path d="M6 15.5 9 12l3 3.5" />
    </>
  ),
  printer: (
    <>
      <path d="M5 7V2.8h8V7" />
      <rect x="2.5" y="7" width="13" height="6" rx="1.2" />
      <path d="M5.2 11.2h7.6v4.2H5.2z" />
    </>
  ),
  search: (
    <>
      <circle cx="8" cy="8" r="4.8" />
      <path d="m11.6 11.6 3.6 3.6" />
    </>
  ),
  sun: (
    <>
      <circle cx="9" cy="9" r="3.2" />
      <path d="M9 1.8v1.8M9 14.4v1.8M1.8 9h1.8M14.4 9h1.8M3.9 3.9l1.3 1.3M12.8 12.8l1.3 1.3M3.9 14.1l1.3-1.3M12.8 5.2l1.3-1.3" />
    </>
  ),
  moon: <path d="M14.8 11.2A6.4 6.4 0 0 1 6.8 3.2a6.4 6.4 0 1 0 8 8z" />,
  bell: (
    <>
      <path d="M4.5 12.8V8.2a4.5 4.5 0 0 1 9 0v4.6l1.3 1.4H3.2z" />
      <path d="M7.4 15.6a1.8 1.8 0 0 0 3.2 0" />
    </>
  ),
  close: <path d="m4.5 4.5 9 9M13.5 4.5l-9 9" />,
  plus: <path d="M9 3.5v11M3.5 9h11" />,
  power: (
    <>
      <path d="M9 2.5v6" />
      <path d="M5.2 4.8a5.6 5.6 0 1 0 7.6 0" />
    </>
  ),
  share: (
    <>
      <circle cx="13" cy="4.5" r="2" />
      <circle cx="5" cy="9" r="2" />
      <circle cx="13" cy="13.5" r="2" />
      <path d="m6.8 8 4.4-2.5M6.8 10l4.4 2.5" />
    </>
  ),
  list: <path d="M6.5 4.5h9M6.5 9h9M6.5 13.5h9M2.8 4.5h.4M2.8 9h.4M2.8 13.5h.4" />,
  canvas: (
    <>
      <circle cx="9" cy="9" r="2.4" />
      <circle cx="3.5" cy="4" r="1.5" />
      <circle cx="14.5" cy="4" r="1.5" />
      <circle cx="9" cy="15.5" r="1.5" />
      <path d="m5 5 2.2 2.3M13 5l-2.2 2.3M9 11.4V14" />
    </>
  ),
  settings: (
    <>
      <circle cx="9" cy="9" r="2.4" />
      <path d="M9 1.8v2M9 14.2v2M1.8 9h2M14.2 9h2M3.9 3.9l1.4 1.4M12.7 12.7l1.4 1.4M3.9 14.1l1.4-1.4M12.7 5.3l1.4-1.4" />
    </>
  ),
  command: <path d="M6.5 6.5h5v5h-5zM6.5 6.5V5a1.8 1.8 0 1 0-1.8 1.5zM11.5 6.5V5a1.8 1.8 0 1 1 1.8 1.5zM6.5 11.5V13a1.8 1.8 0 1 1-1.8-1.5zM11.5 11.5V13a1.8 1.8 0 1 0 1.8-1.5z" />,
  chevron: <path d="m5 7 4 4 4-4" />,
  manage: <path d="M3 5h7M13 5h2M3 13h2M8 13h7M11.5 3.2v3.6M6.5 11.2v3.6" />,
  network: (
    <>
      <circle cx="9" cy="9" r="6.5" />
      <path d="M2.5 9h13M9 2.5c2 2 2 11 0 13M9 2.5c-2 2-2 11 0 13" />
    </>
  ),
  kernel: (
    <>
      <rect x="4.5" y="4.5" width="9" height="9" rx="1.4" />
      <path d="M7 1.8v2.7M11 1.8v2.7M7 13.5v2.7M11 13.5v2.7M1.8 7h2.7M1.8 11h2.7M13.5 7h2.7M13.5 11h2.7" />
    </>
  ),
  refresh: (
    <>
      <path d="M14.5 8.5A5.5 5.5 0 1 1 12.9 4.6" />
      <path d="M14.6 2.4v3.2h-3.2" />
    </>
  ),
  exit: (
    <>
      <path d="M7.5 3H4a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3.5" />
      <path d="M11 5.5 14.5 9 11 12.5M14.5 9H7" />
    </>
  ),
  back: <path d="M11 4.5 6.5 9l4.5 4.5" />,
  workbench: (
    <>
      <rect x="2.5" y="3" width="13" height="12" rx="1.4" />
      <path d="M2.5 6.8h13M7 6.8V15" />
    </>
  ),
  theme: (
    <>
      <circle cx="9" cy="9" r="6.2" />
      <path d="M9 2.8v12.4A6.2 6.2 0 0 0 9 2.8z" />
    </>
  ),
  warning: (
    <>
      <path d="M9 2.5 16 15H2z" />
      <path d="M9 7.2v3.6M9 12.8v.2" />
    </>
  ),
};

/** One glyph by name; decorative unless a label is given. */
export function Icon({ name, size = 18, className, label }) {
  const glyph = GLYPHS[name] ?? GLYPHS.desktop;
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 18 18"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.4"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden={label ? undefined : 'true'}
      aria-label={label}
      role={label ? 'img' : undefined}
      focusable="false"
    >
      {glyph}
    </svg>
  );
}

/** The product mark: a small hub with three links. */
export function BrandMark({ size = 20 }) {
  return (
    <svg className="f3-brand" width={size} height={size} viewBox="0 0 20 20" aria-hidden="true" focusable="false">
      <circle cx="10" cy="10" r="3.4" fill="var(--f3-accent)" />
      <circle cx="3.6" cy="4.4" r="1.8" fill="var(--f3-teal)" />
      <circle cx="16.4" cy="4.4" r="1.8" fill="var(--f3-teal)" />
      <circle cx="10" cy="17" r="1.8" fill="var(--f3-teal)" />
      <path d="M5 5.6 7.6 8M15 5.6 12.4 8M10 13.4v1.8" stroke="var(--f3-teal)" strokeWidth="1.3" strokeLinecap="round" />
    </svg>
  );
}

/** The type icon on its tint. */
export function TypeBadge({ type, size = 18 }) {
  return (
    <span className={`f3-type f3-type-${type}`}>
      <Icon name={type} size={size} />
    </span>
  );
}
