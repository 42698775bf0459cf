import { createContext, useContext } from 'react';

// The lab's root element, where dialogs and toasts are drawn.
export const LabRootContext = createContext(null);
export const useLabRoot = () => useContext(LabRootContext);
