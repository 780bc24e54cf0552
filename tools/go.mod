module norq/tools

go 1.19
