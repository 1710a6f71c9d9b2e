// Gives the resource library a source of its own; its code is the core, linked whole.
