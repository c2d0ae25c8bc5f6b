// The module itself holds no code: its entry points come from om_engine,
// linked in whole.
