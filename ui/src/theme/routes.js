// Route rows as both interfaces show them. The kernel writes a word, not an address,
// for a hop it reaches itself ("DIRECT") or that is the node itself ("local").

const HOP_WORDS = { direct: '直连', local: '本机' };

function hopWord(text) {
  const t = typeof text === 'string' ? text.trim() : '';
  return t === '' ? null : (HOP_WORDS[t.toLowerCase()] ?? t);
}

/** The next hop's name: its hostname, else its address, with the kernel's words in Chinese; else `none`. */
export function nextHopText(route, none = '直连') {
  return hopWord(route?.next_hop_hostname) ?? hopWord(route?.next_hop_ipv4) ?? none;
}
