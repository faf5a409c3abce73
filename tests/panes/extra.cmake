# The pane model's tests give request_listing's answers themselves.
target_link_options(test_panes PRIVATE "LINKER:--wrap=_Z15request_listinghPhtPKch")
