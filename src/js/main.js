// Start-up wiring. Being written.
