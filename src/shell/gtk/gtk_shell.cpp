// GTK shell (under construction).
