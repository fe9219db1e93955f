// The final game application (filled in by the application shell).
