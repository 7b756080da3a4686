// The host document handler: the entry points the host library calls (they arrive with the library API).
