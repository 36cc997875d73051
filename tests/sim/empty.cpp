// Keeps the harness library non-empty while it grows.
