// The page's stack of open focus traps; only the topmost one acts.
export function createTrapStack() {
  const tokens = [];
  return {
    push() {
      const token = {};
      tokens.push(token);
      return token;
    },
    remove(token) {
      const i = tokens.indexOf(token);
      if (i >= 0) tokens.splice(i, 1);
    },
    isActive(token) {
      return tokens.length > 0 && tokens[tokens.length - 1] === token;
    },
    size: () => tokens.length,
  };
}

export const pageTrapStack = createTrapStack();
