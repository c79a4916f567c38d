"""The operator's report tool: players' reports from the web server's log into a database, and a dashboard."""
