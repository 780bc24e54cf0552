module norq/tools/rpc

go 1.19
