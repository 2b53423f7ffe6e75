/* The add-on's code lives in its static libraries; this unit only gives the shared library a source. */
