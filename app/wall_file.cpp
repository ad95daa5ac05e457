// The wall file.
