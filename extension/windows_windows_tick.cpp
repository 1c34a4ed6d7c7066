// windows_windows: tick (being written)
