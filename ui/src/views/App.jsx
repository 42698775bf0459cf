// The legacy interface lives in its own folder.
export { default } from './legacy/App.jsx';
