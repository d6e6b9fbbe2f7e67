// The interface rectangles and text.
