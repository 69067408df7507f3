// the window back-end is being written
