// The default interface lives in its own folder; the router loads it through this name.
export { default } from './field/FieldApp.jsx';
