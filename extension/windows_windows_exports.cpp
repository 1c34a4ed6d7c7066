// windows_windows: exports (being written)
