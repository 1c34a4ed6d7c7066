// windows_windows: registry (being written)
