// windows_windows: proc (being written)
