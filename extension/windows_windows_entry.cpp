// windows_windows: entry (being written)
