// the core is being written
